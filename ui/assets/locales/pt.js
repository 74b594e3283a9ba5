// Portuguese (Brazil). Keys are the Korean source texts.
export default Object
    .freeze(
        {
          // frame and transport
          '다시 시도': 'Tentar novamente',
          '업데이트 중…': 'Atualizando…',
          '저장한 정보는 그대로 유지됩니다.': 'Seus dados salvos continuam como estão.',
          '데이터 목록을 불러오지 못했습니다': 'Não foi possível carregar seus dados',
          '취소': 'Cancelar',
          '비밀번호 보기': 'Mostrar senha',
          '입력값이 유효하지 않습니다: ': 'Entrada inválida: ',
          '입력값이 유효하지 않습니다': 'Entrada inválida',
          '요청을 안전하게 처리하지 못했습니다.':
              'Não foi possível processar a solicitação com segurança.',
          '앱 창 밖에서는 명령을 보낼 수 없습니다.':
              'Os comandos só podem ser enviados pela janela do app.',
          '한국어': '한국어',

          // native sentences
          '앱을 종료하고 있습니다': 'O app está sendo encerrado',
          '금고 상태를 안전하게 가져오지 못했습니다':
              'Não foi possível ler o estado do cofre com segurança',
          '운영체제가 잠겨 금고를 잠갔습니다':
              'O cofre foi bloqueado porque o sistema foi bloqueado',
          '인증 또는 금고 무결성 검증에 실패했습니다':
              'Falha na autenticação ou na verificação de integridade do cofre',
          '입력 시도가 반복되어 잠시 대기해야 합니다': 'Muitas tentativas. Aguarde um momento',
          '감사 체인이 손상되었습니다': 'A cadeia de auditoria está danificada',
          '잠금 상태 보안 저널이 손상되었습니다':
              'O diário de segurança do estado bloqueado está danificado',
          '운영체제 보안 저장소에서 저널 키를 열 수 없습니다':
              'Não é possível abrir a chave do diário no armazenamento seguro do sistema',
          '금고가 잠겨 있습니다': 'O cofre está bloqueado',
          '요청한 정보를 찾을 수 없습니다': 'O item solicitado não foi encontrado',
          '같은 이름의 정보가 여러 개입니다': 'Há vários itens com o mesmo nome',
          '이 정보는 AI 접근이 꺼져 있습니다': 'O acesso de IA está desativado para este item',
          '지원하지 않거나 손상된 금고 형식입니다':
              'O formato do cofre não é compatível ou está danificado',
          'KDF 매개변수가 허용 범위를 벗어났습니다':
              'Os parâmetros de derivação de chave estão fora do intervalo permitido',
          '금고 경로가 안전하지 않습니다': 'O caminho do cofre não é seguro',
          '금고가 다른 프로세스에서 사용 중입니다': 'O cofre está sendo usado por outro processo',
          '운영체제 보안 저장소를 사용할 수 없어 금고를 열 수 없습니다':
              'Não é possível abrir o cofre porque o armazenamento seguro do sistema não está disponível',
          '이 기기에 금고 검증 기록이 없습니다. 원본 파일을 보존하고 새 PC나 빈 저장소에서 ‘백업 파일로 금고 가져오기’를 사용하세요. 백업 당시 마스터 비밀번호가 필요합니다':
              'Este dispositivo não tem registro de verificação do cofre. Preserve o arquivo original e use ‘Importar um cofre de um arquivo de backup’ em um PC novo ou em um armazenamento vazio. Você precisará da senha mestra da época do backup',
          '금고 rollback 또는 보안 anchor 불일치를 감지했습니다':
              'Foi detectada uma reversão do cofre ou uma divergência na âncora de segurança',
          '암호화 백업 복구 검증에 실패했습니다':
              'Falha ao verificar o backup criptografado para restauração',
          '보안 재설정 저장에 실패해 이전 금고가 유지됩니다. 이전 비밀번호로 여세요. 변경 전 백업은 vault/backups에 보존됩니다':
              'Não foi possível salvar a redefinição de segurança, então o cofre anterior foi mantido. Abra-o com a senha anterior. O backup feito antes da alteração fica guardado em vault/backups',
          '새 금고 파일은 확인했지만 보안 재설정이 완료되지 않았습니다. 새 비밀번호로 다시 열어 이전 신원 회수를 완료하세요. 금고와 vault/backups의 변경 전 백업을 삭제하지 마세요':
              'O novo arquivo do cofre foi verificado, mas a redefinição de segurança não foi concluída. Abra-o novamente com a nova senha para concluir a revogação da identidade anterior. Não exclua o cofre nem o backup feito antes da alteração em vault/backups',
          '보안 재설정 저장 결과를 확인할 수 없습니다. 금고와 vault/backups의 변경 전 백업을 삭제하지 마세요. 저장 장치를 확인한 뒤 앱을 다시 실행하고 새 비밀번호, 이전 비밀번호 순서로 확인하세요':
              'Não é possível confirmar o resultado da redefinição de segurança. Não exclua o cofre nem o backup feito antes da alteração em vault/backups. Verifique o dispositivo de armazenamento, reinicie o app e tente primeiro a nova senha e depois a anterior',
          '저장 공간 오류': 'Erro de armazenamento',
          '직렬화 형식 오류': 'Erro de serialização',
          '암호 연산 오류': 'Erro na operação criptográfica',
          '금고가 이미 초기화되었습니다': 'Já existe um cofre',
          '금고 이름은 1~200바이트여야 합니다': 'O nome do cofre deve ter de 1 a 200 bytes',
          '마스터 비밀번호는 10자 이상이어야 합니다':
              'A senha mestra deve ter pelo menos 10 caracteres',
          '마스터 비밀번호가 너무 깁니다': 'A senha mestra é longa demais',
          '같은 문자나 짧은 패턴을 반복한 비밀번호는 사용할 수 없습니다':
              'Não é possível usar uma senha que repete um caractere ou um padrão curto',
          '연속 숫자나 키보드 배열 대신 고유한 암호문구를 입력하세요':
              'Use uma frase secreta própria em vez de sequências de números ou de teclas',
          '올바른 문자로 비밀번호를 입력하세요': 'Digite a senha com caracteres válidos',
          '흔히 쓰이는 비밀번호입니다. 다른 고유한 암호문구를 입력하세요':
              'Esta senha é muito comum. Digite outra frase secreta própria',
          '폴더를 찾을 수 없습니다': 'A pasta não foi encontrada',
          '레코드 이름을 확인하세요': 'Verifique o nome do registro',
          '정보 개수를 확인하세요': 'Verifique a quantidade de itens',
          '중복된 정보가 있습니다': 'Há itens duplicados',
          '정보를 찾을 수 없습니다': 'O item não foi encontrado',
          '정보가 변경되었습니다. 다시 확인하세요': 'O item foi alterado. Verifique-o novamente',
          '정보 값 크기가 유효하지 않습니다': 'O tamanho do valor não é válido',
          '정보 이름 또는 설명이 유효하지 않습니다': 'O nome ou a descrição não é válido',
          '숫자 정보는 숫자만 넣을 수 있습니다': 'Um item numérico só pode conter dígitos',
          '날짜 정보는 YYYY-MM-DD 형식이어야 합니다':
              'Um item de data deve estar no formato YYYY-MM-DD',
          '데이터를 확인하세요': 'Verifique os dados',
          '검색 요청 범위가 유효하지 않습니다': 'O intervalo da pesquisa não é válido',
          '검색이 변경되었습니다. 다시 입력해 주세요': 'A pesquisa mudou. Digite-a novamente',
          '백업 파일명이 유효하지 않습니다': 'O nome do arquivo de backup não é válido',
          '레코드별 이미지 상한을 초과했습니다': 'O limite de imagens por registro foi excedido',
          '이미지 크기는 10MiB 이하여야 합니다.': 'A imagem deve ter no máximo 10 MiB.',
          '파일 내용을 읽지 못했습니다': 'Não foi possível ler o conteúdo do arquivo',
          '이미지 파일은 1바이트~10MiB여야 합니다':
              'O arquivo de imagem deve ter entre 1 byte e 10 MiB',
          '이미지 형식을 판별하지 못했습니다': 'Não foi possível identificar o formato da imagem',
          '지원하지 않는 이미지 형식입니다': 'Este formato de imagem não é compatível',
          '파일 내용과 선언된 이미지 형식이 다릅니다':
              'O conteúdo do arquivo não corresponde ao formato de imagem declarado',
          '이미지 크기 헤더가 유효하지 않습니다': 'O cabeçalho de tamanho da imagem não é válido',
          '이미지 크기 계산이 범위를 벗어났습니다':
              'O cálculo do tamanho da imagem está fora do intervalo',
          '이미지 크기가 허용 범위를 벗어났습니다':
              'As dimensões da imagem estão fora do intervalo permitido',
          '이미지 디코딩이 보안 상한 내에서 완료되지 않았습니다':
              'Não foi possível decodificar a imagem dentro dos limites de segurança',
          '이미지 헤더와 디코딩 크기가 다릅니다':
              'O tamanho decodificado da imagem difere do cabeçalho',
          '디코딩된 이미지가 메모리 상한을 초과했습니다':
              'A imagem decodificada excede o limite de memória',
          '이미지 이름이 유효하지 않습니다': 'O nome da imagem não é válido',

          // sorting and kinds
          '기본': 'Padrão',
          '최신순': 'Mais recentes',
          '과거순': 'Mais antigos',
          '자주 쓰는 순': 'Mais usados',
          '덜 쓰는 순': 'Menos usados',
          '이름순': 'Nome (A–Z)',
          '역이름순': 'Nome (Z–A)',
          '비밀번호': 'Senha',
          'API 키': 'Chave de API',
          '숫자': 'Número',
          '날짜': 'Data',
          '텍스트': 'Texto',

          // templates
          '사업자 기본 정보': 'Dados da empresa',
          '세금계산서·입점 서류·고객 안내에 반복해서 쓰는 사업자 정보입니다.':
              'Dados da empresa que você usa sempre em notas fiscais, documentos de marketplaces e avisos a clientes.',
          '사업자명': 'Nome da empresa',
          '사업자 등록번호': 'Número de registro da empresa',
          '대표자명': 'Representante',
          '사업장 주소': 'Endereço da empresa',
          '고객 지원 이메일': 'E-mail de suporte',
          '고객 지원 전화': 'Telefone de suporte',
          '세금 식별번호': 'Identificação fiscal',
          '해당하는 경우 입력하세요.': 'Preencha se for o caso.',
          '네이버 스마트스토어': 'Naver Smart Store',
          '스마트스토어 운영에 필요한 계정과 스토어 정보입니다.':
              'A conta e os dados da loja para operar uma Smart Store.',
          '판매자 ID': 'ID de vendedor',
          '스토어 주소': 'URL da loja',
          '정산 계좌': 'Conta de repasse',
          '은행·계좌번호·예금주': 'Banco, número da conta, titular',
          '쿠팡 Wing': 'Coupang Wing',
          '쿠팡 판매자센터 로그인과 업체 정보입니다.':
              'O login e os dados da empresa na central de vendedores da Coupang.',
          'Wing 로그인 ID': 'ID de login do Wing',
          '업체 코드': 'Código do fornecedor',
          '판매 페이지 주소': 'URL da página de vendas',
          'Amazon 판매 계정의 로그인과 식별 정보입니다.':
              'O login e os identificadores de uma conta de vendedor da Amazon.',
          '계정 이메일': 'E-mail da conta',
          'Apple 개발자 계정과 팀 식별 정보입니다.':
              'Uma conta de desenvolvedor Apple e os identificadores da equipe.',
          '앱별 비밀번호': 'Senha específica de app',
          '자동화 도구용 app-specific password':
              'Senha específica de app para ferramentas de automação',
          'Google Play 개발자 계정 정보입니다.': 'Uma conta de desenvolvedor do Google Play.',
          '개발자 ID': 'ID de desenvolvedor',
          '결제 API (Dodo Payments)': 'API de pagamentos (Dodo Payments)',
          'Dodo Payments 키를 보관하는 템플릿입니다. 현재 Dodo용 AI 실행 작업은 지원하지 않습니다.':
              'Um modelo para guardar chaves da Dodo Payments. Execuções de IA para a Dodo ainda não são compatíveis.',
          'Dodo Payments 서버용 비밀 키. 보관용이며 현재 AI 실행 작업은 지원하지 않습니다.':
              'Chave secreta de servidor da Dodo Payments. Só para guardar; execuções de IA ainda não são compatíveis.',
          '웹훅 서명의 로컬 HMAC 검증용이라 창구로 쓸 수 없고 사람이 복사해 넣습니다.':
              'Serve para verificar localmente assinaturas de webhook com HMAC, por isso não pode ser usada pelo app; uma pessoa a copia e cola.',
          '일반 로그인': 'Login',
          '웹사이트·서비스 하나의 로그인 정보입니다.': 'O login de um site ou serviço.',
          '사이트': 'Site',
          '주소 또는 서비스 이름': 'Endereço ou nome do serviço',
          '아이디': 'Nome de usuário',
          '잘못된 템플릿 키: ': 'Chave de modelo inválida: ',
          '중복 템플릿 키: ': 'Chave de modelo duplicada: ',
          '템플릿 이름 오류: ': 'Erro no nome do modelo: ',
          '필드 개수 오류: ': 'Erro na quantidade de campos: ',
          '필드 이름 오류: ': 'Erro no nome do campo: ',
          '중복 필드 이름: ': 'Nome de campo duplicado: ',
          '필드 설명 오류: ': 'Erro na descrição do campo: ',

          // editors
          '값 보기': 'Mostrar valor',
          'AI 접근': 'Acesso de IA',
          '예: 사업자등록번호, Dodo API 키': 'Ex.: CNPJ, chave de API da Dodo',
          '저장': 'Salvar',
          '“{name}” 데이터를 저장했습니다.': '“{name}” foi salvo.',
          '이름': 'Nome',
          '값': 'Valor',
          '설명 (선택)': 'Descrição (opcional)',
          '폴더': 'Pastas',
          '데이터 추가': 'Adicionar item',
          '데이터 제거': 'Remover item',
          '예: Dodo Payments, 쿠팡 판매자': 'Ex.: Dodo Payments, vendedor Coupang',
          '데이터 {count}개': 'Itens: {count}',
          '데이터': 'Dados',
          '“{name}” 그룹을 저장했습니다.': 'O grupo “{name}” foi salvo.',
          '그룹 이름': 'Nome do grupo',
          '＋ 데이터 추가': '＋ Adicionar item',
          '새 그룹': 'Novo grupo',
          '이 템플릿으로 그룹 만들기': 'Criar um grupo com este modelo',
          '템플릿': 'Modelos',
          '닫기': 'Fechar',

          // create and unlock
          '10자 이상의 기억할 수 있는 암호문구':
              'Uma frase secreta fácil de lembrar com 10 ou mais caracteres',
          '한 번 더 입력': 'Digite mais uma vez',
          '암호화 금고 만들기': 'Criar cofre criptografado',
          'Wi-Fi로 금고 가져오기': 'Importar um cofre por Wi-Fi',
          '백업 파일로 금고 가져오기': 'Importar um cofre de um arquivo de backup',
          '비밀번호가 일치하지 않습니다.': 'As senhas não coincidem.',
          '마스터 비밀번호': 'Senha mestra',
          '비밀번호 확인': 'Confirmar senha',
          'Tamberlyn 시작하기': 'Comece a usar o Tamberlyn',
          '마스터 비밀번호는 금고를 열고 보관한 정보를 꺼내 쓸 때 필요하며, 잊어버리면 복구할 수 없으니 주의하세요.':
              'A senha mestra é necessária para abrir o cofre e usar o que ele guarda. Se você a esquecer, não há como recuperá-la, então tome cuidado.',
          '다른 PC에서 쓰던 금고나 저장해 둔 백업 파일이 있나요? 보관했던 정보를 이 컴퓨터로 가져오세요. 그 기기를 켤 수 있으면 코드 하나로 바로 불러올 수도 있습니다.':
              'Você tem um cofre de outro PC ou um arquivo de backup salvo? Traga o que você guardou para este computador. Se puder ligar aquele dispositivo, um único código traz tudo diretamente.',
          '비밀번호 입력': 'Digite a senha',
          '금고 열기': 'Abrir cofre',
          '반복 입력으로 잠시 대기 중입니다. {seconds}초 후 다시 시도하세요.':
              'Muitas tentativas. Tente novamente em {seconds} segundos.',
          '불러오는 중…': 'Carregando…',
          '금고가 잠겨 있어요': 'O cofre está bloqueado',
          '마스터 비밀번호는 이 기기 밖으로 전송되지 않습니다.':
              'A senha mestra nunca sai deste dispositivo.',
          '백업에서 복구': 'Restaurar de um backup',

          // fields
          '동영상 파일': 'Arquivo de vídeo',
          '오디오 파일': 'Arquivo de áudio',
          '{format} 이미지': 'Imagem {format}',
          '이미지': 'Imagem',
          '(비어 있음)': '(vazio)',
          '동영상': 'Vídeo',
          '오디오': 'Áudio',
          '“{name}” 정보에 AI 접근을 허용했습니다.': 'Acesso de IA permitido para “{name}”.',
          '“{name}” 정보의 AI 접근을 껐습니다.': 'Acesso de IA desativado para “{name}”.',
          '비밀 아님': 'Não secreto',
          '10초 동안 보기': 'Mostrar por 10 segundos',
          '재생': 'Reproduzir',
          '비밀 아님 · 이미지 보기': 'Não secreto · Ver imagem',
          '이미지 보기': 'Ver imagem',
          '{name} 클립보드에 복사': 'Copiar {name} para a área de transferência',
          '이미지를 클립보드에 복사했습니다.': 'Imagem copiada para a área de transferência.',
          '클립보드에 복사했습니다.': 'Copiado para a área de transferência.',
          '파일 저장': 'Salvar arquivo',
          '이미지 저장': 'Salvar imagem',
          '“{name}”을(를) 비밀이 아닌 설정값으로 표시합니다. 이 금고에 연결된 모든 AI가 실제 값을 그대로 읽을 수 있게 됩니다. 앞으로 연결할 AI도 포함됩니다.':
              '“{name}” será marcado como uma configuração não secreta. Todas as IAs conectadas a este cofre poderão ler o valor real, inclusive as que você conectar depois.',
          '값이 AI 서비스(Anthropic·OpenAI 등)로 전송되어 대화·결과물에 포함될 수 있습니다. 포트 번호·공개 URL처럼 비밀이 아닌 값에만 쓰세요.':
              'O valor pode ser enviado a serviços de IA (Anthropic, OpenAI e outros) e aparecer em conversas e resultados. Use isso apenas para valores que não são secretos, como números de porta ou URLs públicas.',
          '이미 AI에 전달된 값은 나중에 이 설정을 꺼도 회수되지 않습니다.':
              'Um valor já entregue a uma IA não é recuperado se você desativar isso depois.',
          '비밀 아님을 켠 상태로 저장하면 바뀐 값도 공개됩니다.':
              'Com “Não secreto” ativado, um valor alterado também é compartilhado ao salvar.',
          '이해했으며 비밀 아님으로 표시': 'Entendi, marcar como não secreto',
          '비밀 아님으로 표시했습니다. AI가 이 값을 그대로 읽습니다.':
              'Marcado como não secreto. As IAs leem este valor como ele é.',
          '비밀 아님 표시를 껐습니다. 이미 전달된 값은 회수되지 않습니다.':
              '“Não secreto” foi desativado. Valores já entregues não são recuperados.',
          '삭제': 'Excluir',
          '데이터를 삭제할까요?': 'Excluir este item?',
          '“{name}” 데이터와 값이 삭제되며 되돌릴 수 없습니다.':
              '“{name}” e o valor dele serão excluídos. Não é possível desfazer.',
          '데이터 삭제': 'Excluir item',
          '편집': 'Editar',

          // settings frame
          '일반': 'Geral',
          '접근 기록': 'Registro de acesso',
          '보안': 'Segurança',
          '백업': 'Backup',
          '사용법': 'Como usar',
          '언어': 'Idioma',
          '언어를 저장했습니다.': 'Idioma salvo.',
          '설정': 'Configurações',

          // shell, folders and records
          '여기에 놓으면 폴더 삭제': 'Solte aqui para excluir a pasta',
          '내 데이터 검색': 'Pesquisar meus dados',
          '전체 보기': 'Todos os itens',
          '폴더 추가 및 관리': 'Adicionar e gerenciar pastas',
          '금고 잠그기': 'Bloquear cofre',
          '금고 잠그기 (Ctrl/⌘ + L)': 'Bloquear cofre (Ctrl/⌘ + L)',
          '끌어서 순서 바꾸기': 'Arraste para reordenar',
          '폴더는 하나 이상 있어야 합니다.': 'É preciso haver pelo menos uma pasta.',
          '“{name}” 폴더를 삭제할까요?': 'Excluir a pasta “{name}”?',
          '이 폴더는 비어 있습니다.': 'Esta pasta está vazia.',
          '이 폴더에는 그룹·데이터 {count}개(데이터 {fields}개)가 있습니다. 데이터까지 지우면 값은 되돌릴 수 없습니다. 폴더만 지우면 안의 내용은 첫 번째 폴더로 옮겨져 그대로 남습니다.':
              'Grupos e itens nesta pasta: {count} (itens de dados: {fields}). Se você excluir os dados também, os valores não poderão ser recuperados. Se excluir só a pasta, o conteúdo dela vai para a primeira pasta e continua como está.',
          '폴더 삭제': 'Excluir pasta',
          '폴더만 삭제 (내용은 남김)': 'Excluir só a pasta (manter o conteúdo)',
          '폴더와 내용 모두 삭제': 'Excluir a pasta e o conteúdo',
          '“{name}” 폴더와 내용을 삭제했습니다.':
              'A pasta “{name}” e o conteúdo dela foram excluídos.',
          '“{name}” 폴더를 삭제했습니다. 내용은 첫 번째 폴더로 옮겼습니다.':
              'A pasta “{name}” foi excluída. O conteúdo foi para a primeira pasta.',
          '아직 폴더가 없습니다.': 'Ainda não há pastas.',
          '폴더 이름': 'Nome da pasta',
          '새 폴더 이름 (예: 사업자 정보, API 키)':
              'Nome da nova pasta (ex.: dados da empresa, chaves de API)',
          '추가': 'Adicionar',
          '정렬': 'Ordenar',
          '이 폴더는 비어 있습니다': 'Esta pasta está vazia',
          '첫 데이터를 넣으세요': 'Adicione seu primeiro item',
          '사업자등록번호, 스토어 계정, 결제 API 키처럼 다시 쓸 값을 이름과 함께 넣어 두세요.':
              'Guarde com um nome os valores que você reutiliza, como CNPJ, contas de lojas ou chaves de API de pagamento.',
          '관련 데이터는 그룹으로 묶을 수 있습니다.': 'Itens relacionados podem ser agrupados.',
          '템플릿에서 고르기': 'Escolher entre os modelos',
          '더 보기': 'Mostrar mais',
          '접기': 'Recolher',
          '펼치기': 'Expandir',

          // search
          '이름·설명·초성으로 검색': 'Pesquisar por nome, descrição ou consoantes iniciais',
          '값 내용도 검색': 'Pesquisar também nos valores',
          '값 내용에서 일치': 'Encontrado no valor',
          '검색하지 못했습니다. 다시 입력해 주세요.': 'A pesquisa falhou. Digite-a novamente.',
          '{count}개 검색 결과': 'Resultados: {count}',
          '검색 결과가 없습니다': 'Nenhum resultado',
          '검색 중…': 'Pesquisando…',
          '맨 위로': 'Para o topo',
          '맨 아래로': 'Para o fim',

          // AI screens and the approval dialog
          '거부': 'Negar',
          '이번만': 'Só desta vez',
          '24시간': '24 horas',
          '7일': '7 dias',
          '30일': '30 dias',
          '항상': 'Sempre',
          '헤더 {name}': 'Cabeçalho {name}',
          '본문': 'Corpo',
          '(없음)': '(nenhum)',
          '쓰기 요청입니다. 이 서비스에 값이 저장되면 AI가 다른 경로로 읽어 값을 되찾을 수 있습니다. 값이 인증 자리에만 쓰이는지 확인하세요.':
              'Esta é uma solicitação de escrita. Se o serviço guardar o valor, a IA poderá lê-lo de volta por outro caminho. Verifique se o valor é usado apenas para autenticação.',
          '값이 인증 헤더가 아니라 본문·URL에 들어갑니다. 이 서비스가 그 값을 저장하거나 되돌려 줄 수 있는지 확인하세요.':
              'O valor vai no corpo ou na URL, não em um cabeçalho de autenticação. Verifique se este serviço pode guardá-lo ou devolvê-lo.',
          '{client}이(가) “{record} / {field}” 데이터를 {host}에 보내려고 합니다.':
              '{client} quer enviar “{record} / {field}” para {host}.',
          '보낼 곳': 'Destinos',
          '이번 요청': 'Esta solicitação',
          '값 자리': 'Onde o valor entra',
          '허용하면 Tamberlyn가 이 서비스에 직접 요청을 보내고 값을 헤더·본문·URL의 표시된 자리에만 넣습니다. AI는 값을 받지 않고 값은 AI의 코드에도 닿지 않습니다. 같은 서비스의 다른 경로·메서드는 다시 묻지 않고, 다른 서비스는 다시 묻습니다. ‘이번만’은 이번 요청 한 번만 허용합니다.':
              'Se você permitir, o Tamberlyn envia a solicitação a este serviço por conta própria e coloca o valor apenas nos lugares indicados dos cabeçalhos, do corpo ou da URL. A IA nunca recebe o valor, e o valor nunca chega ao código da IA. Outros caminhos e métodos do mesmo serviço não são perguntados de novo; outros serviços, sim. ‘Só desta vez’ permite apenas esta solicitação.',
          '이전에 승인한 실행 파일의 내용이 바뀌었습니다. 확인한 뒤 다시 승인하세요.':
              'O programa que você aprovou antes foi alterado. Verifique-o antes de aprovar de novo.',
          '이 프로그램은 인자로 받은 코드를 실행하는 인터프리터·셸입니다. 인자는 다시 묻지 않으므로 기간 승인은 이 프로그램으로 무엇이든 실행하게 허용하는 것과 같습니다. 서버 비밀은 프록시 운반체나 대신 보내기로 쓰게 하세요.':
              'Este programa é um interpretador ou shell que executa o código recebido nos argumentos. Os argumentos não são perguntados de novo, então uma aprovação por período permite que ele execute qualquer coisa. Faça os segredos de servidor serem usados pelo transporte via proxy ou pelo envio em seu nome.',
          '프록시는 값을 프로세스에 직접 주지 않습니다. 다만 이 프로그램이 허용된 서비스에 값을 저장한 뒤 다른 경로로 읽으면 값을 알아낼 수 있습니다. 신뢰하는 프로그램에만 허용하세요.':
              'O proxy nunca entrega o valor ao processo. Mas, se este programa guardar o valor em um serviço permitido e lê-lo de volta por outro caminho, poderá descobri-lo. Permita apenas programas de confiança.',
          'SSH agent: 키 원문은 프로세스에 가지 않지만, 이 프로그램은 실행 중 어느 서버에든 이 키로 서명받을 수 있습니다.':
              'Agente SSH: a chave em si nunca chega ao processo, mas, enquanto roda, este programa pode obter assinaturas com esta chave para qualquer servidor.',
          '실행 파일': 'Programa',
          '서명': 'Assinatura',
          '서명 없음': 'Sem assinatura',
          '작업 폴더': 'Pasta de trabalho',
          '환경 변수': 'Variável de ambiente',
          '함께 쓰는 데이터': 'Também usados',
          '이번 인자': 'Argumentos desta vez',
          '{client}이(가) “{record} / {field}” 데이터를 {tool}에 쓰려고 합니다.':
              '{client} quer usar “{record} / {field}” com {tool}.',
          '허용하면 Tamberlyn가 이 실행 파일을 직접 띄우고 값을 위에 적힌 방식으로만 넣습니다. AI는 값을 받지 않습니다. 인자는 실행마다 AI가 바꿀 수 있고, 실행 파일·폴더·변수 이름·운반체·host가 바뀌면 다시 묻습니다. ‘이번만’은 이번 인자로 한 번만 허용합니다.':
              'Se você permitir, o Tamberlyn inicia este programa por conta própria e passa o valor apenas da forma indicada acima. A IA nunca recebe o valor. A IA pode mudar os argumentos a cada execução; uma mudança de programa, pasta, nome de variável, transporte ou host é perguntada de novo. ‘Só desta vez’ permite uma execução com estes argumentos.',
          '임시 파일 경로': 'caminho do arquivo temporário',
          '프록시: {hosts}에만 값 주입, 프로세스는 가짜 토큰만 받음':
              'proxy: o valor é injetado só para {hosts}; o processo recebe um token substituto',
          'SSH agent: 키는 Tamberlyn 안에서만 서명':
              'Agente SSH: a chave assina só dentro do Tamberlyn',
          '실행에 넣기 · {tool}': 'Executar com · {tool}',
          '대신 보내기 · {host}': 'Enviar em seu nome · {host}',
          '승인됨': 'Aprovado',
          '일시 중지 · AI 접근 꺼짐': 'Pausado · acesso de IA desativado',
          '비활성 · 다시 승인해야 합니다': 'Inativo · precisa de nova aprovação',
          '한 번만 허용': 'Permitido uma vez',
          '만료': 'Expira',
          '자동 승인': 'Aprovação automática',
          '시간 초과': 'Tempo esgotado',
          '성공': 'Sucesso',
          '실패 (종료 코드 {code})': 'Falhou (código de saída {code})',
          'AI에게 전달됨': 'Enviado à IA',
          '값이 출력되어 AI에게 보류': 'Retido da IA: um valor foi impresso',
          '(출력 없음)': '(sem saída)',
          'ChatGPT 연결 상태를 확인하지 못했습니다':
              'Não foi possível verificar a conexão com o ChatGPT',
          '연결 안 됨': 'Não conectado',
          'PC 연결됨': 'Conectado a este PC',
          'OpenAI 연결 확인 중…': 'Verificando a conexão com a OpenAI…',
          '연결 중지됨': 'Conexão interrompida',
          '“{field}” 사용을 허용했습니다. AI가 같은 요청을 다시 보내면 실행됩니다.':
              'Uso de “{field}” permitido. A solicitação passa quando a IA enviá-la de novo.',
          'AI 사용 요청을 거부했습니다.': 'A solicitação da IA foi negada.',
          'AI 사용 승인': 'Aprovar uso pela IA',
          'Claude의 Code 탭(로컬)에서는 /mcp로 연결을, /tmbl로 사용 안내를 확인하세요. Chat 탭에서는 + → 커넥터를 여세요.':
              'Na aba Code do Claude (local), verifique a conexão com /mcp e as instruções com /tmbl. Na aba Chat, abra + → Conectores.',
          '연결을 켠 뒤 AI의 새 대화에서 ‘Tamberlyn 데이터 이름을 확인해 줘’라고 요청하세요.':
              'Depois de conectar, peça à IA em uma nova conversa: ‘Verifique os nomes dos meus dados no Tamberlyn’.',
          '{name} 사용 안내': 'Como usar {name}',
          '연결됨': 'Conectado',
          '설치되지 않음': 'Não instalado',
          '{name} 연결 ({place})': 'Conectar {name} ({place})',
          '연결 중…': 'Conectando…',
          '해제 중…': 'Desconectando…',
          '찾는 중…': 'Procurando…',
          '다시 찾기': 'Procurar de novo',
          '내 컴퓨터에서 AI 찾기': 'Encontrar apps de IA neste computador',
          '아직 연결할 AI를 찾지 못했습니다. AI 앱을 설치한 뒤 다시 찾기를 누르세요.':
              'Nenhum app de IA para conectar foi encontrado. Instale um e toque em Procurar de novo.',
          '모두 연결': 'Conectar todos',
          '내 컴퓨터의 AI': 'IA neste computador',
          '앱과 웹에서 이 PC의 금고를 사용합니다.': 'Use o cofre deste PC pelo app e pela web.',
          '연결하기': 'Conectar',
          '30초 안에 연결을 확인하지 못했습니다. 연결 프로그램은 계속 실행될 수 있습니다. 터널 ID·실행용 키의 Read/Use 권한과 인터넷 연결을 확인한 뒤 ‘상태 새로고침’을 누르거나 연결을 해제하세요.':
              'Não foi possível confirmar a conexão em 30 segundos. O conector pode continuar rodando. Verifique o ID do túnel, as permissões Read/Use da chave de execução e a conexão com a internet; depois toque em ‘Atualizar status’ ou desconecte.',
          '확인 중…': 'Verificando…',
          '다시 연결': 'Reconectar',
          'ChatGPT 요청 확인됨': 'Solicitações do ChatGPT recebidas',
          'ChatGPT에서 Tamberlyn를 선택해 상태 확인을 요청하세요.':
              'No ChatGPT, escolha o Tamberlyn e peça para verificar o status.',
          '연결용 API 키 저장됨': 'Chave de API de conexão salva',
          '연결용 API 키가 필요합니다': 'É necessária uma chave de API de conexão',
          '연결 해제': 'Desconectar',
          'ChatGPT 연결을 해제할까요?': 'Desconectar o ChatGPT?',
          '연결 관리': 'Gerenciar conexão',
          '금고를 잠그면 연결이 멈추고, 열면 자동으로 다시 연결됩니다.':
              'Bloquear o cofre interrompe a conexão; desbloqueá-lo reconecta automaticamente.',
          '연결 정보 변경': 'Alterar dados da conexão',
          '상태 새로고침': 'Atualizar status',
          'ChatGPT 열기': 'Abrir o ChatGPT',
          '1. OpenAI에서 준비': '1. Preparar na OpenAI',
          '2. 이 PC에 연결': '2. Conectar este PC',
          '3. ChatGPT에 추가': '3. Adicionar ao ChatGPT',
          '터널 ID': 'ID do túnel',
          '새 키 입력': 'Digite uma nova chave',
          '연결용 API 키': 'Chave de API de conexão',
          '공식 연결 프로그램을 준비하는 중입니다. 잠시 기다려 주세요.':
              'Preparando o conector oficial. Aguarde.',
          'OpenAI Platform에서 터널을 만들고 ChatGPT 워크스페이스와 연결하세요. 터널 ID와 그 터널을 사용할 수 있는 런타임 API 키를 준비하세요.':
              'Crie um túnel na OpenAI Platform e vincule-o ao seu workspace do ChatGPT. Tenha em mãos o ID do túnel e uma chave de API de runtime que possa usá-lo.',
          'OpenAI 터널 설정 열기': 'Abrir configurações de túnel da OpenAI',
          '런타임 API 키': 'Chave de API de runtime',
          '다음': 'Avançar',
          '변경하고 연결': 'Alterar e conectar',
          '설치하고 연결': 'Instalar e conectar',
          '기존 키는 저장되어 있습니다. 변경할 때만 새 키를 입력하세요.':
              'A chave atual está salva. Digite uma nova chave só para alterá-la.',
          'OpenAI에서 발급한 터널 연결용 키를 입력하세요. AI 대화에 보내지 마세요.':
              'Digite a chave de túnel emitida pela OpenAI. Nunca a cole em uma conversa com IA.',
          'ChatGPT의 개발자 모드를 켜고 Plugins에서 연결을 추가하세요. Connection → Tunnel에서 같은 터널을 고른 뒤 새 일반 Chat에서 도구를 선택하세요. 앱과 웹에서 같은 계정을 사용하세요.':
              'Ative o modo de desenvolvedor do ChatGPT e adicione uma conexão em Plugins. Escolha o mesmo túnel em Connection → Tunnel e selecione a ferramenta em um novo Chat comum. Use a mesma conta no app e na web.',
          '완료': 'Concluído',
          'ChatGPT 연결 설정': 'Configurar o ChatGPT',
          '허용 해제': 'Revogar',
          '파일 읽기': 'Ler arquivos',
          '파일 수정': 'Alterar arquivos',
          '명령 실행': 'Executar comandos',
          '프로젝트 허용': 'Permitir um projeto',
          '프로젝트': 'Projetos',
          '기본은 꺼짐입니다. 허용한 AI가 선택한 폴더의 파일을 읽고, 선택에 따라 수정하거나 명령을 실행합니다. 파일 내용과 실행 로그는 AI 서비스로 전달됩니다. 잠금·연결 해제·앱 종료 시 권한이 해제되고 실행 중인 명령도 끝납니다.':
              'Desativado por padrão. A IA que você permitir lê os arquivos da pasta escolhida e, se você quiser, altera-os ou executa comandos. O conteúdo dos arquivos e os logs de execução vão para o serviço de IA. Bloquear, desconectar ou sair do app revoga o acesso e encerra os comandos em execução.',
          '연결 이름': 'Nome da conexão',
          '동의하고 폴더 선택': 'Concordar e escolher uma pasta',
          '선택한 AI가 이 폴더의 파일을 읽습니다. 파일 내용과 실행 결과는 AI 서비스로 전송됩니다.':
              'A IA escolhida lê os arquivos desta pasta. O conteúdo dos arquivos e os resultados são enviados ao serviço de IA.',
          '명령 실행을 켜면 AI가 내 권한으로 프로그램을 실행해 다른 폴더와 인터넷에도 접근할 수 있습니다. 금고의 비밀값은 자동으로 제공하지 않습니다.':
              'Com os comandos ativados, a IA executa programas com as suas permissões e pode acessar outras pastas e a internet. Os valores secretos do cofre não são fornecidos automaticamente.',
          '승인 대기 {count}건': '{count} aguardando aprovação',
          '승인 카드 열기': 'Abrir o cartão de aprovação',
          '모든 요청 자동 승인': 'Aprovar todas as solicitações automaticamente',
          '자동 승인을 켰습니다. AI 접근이 켜진 데이터의 요청은 묻지 않고 허용됩니다.':
              'Aprovação automática ativada. Solicitações de dados com acesso de IA são permitidas sem perguntar.',
          '자동 승인을 껐습니다. 자동으로 만들어진 승인을 모두 회수했습니다.':
              'Aprovação automática desativada. Todas as aprovações que ela criou foram revogadas.',
          'AI 접근이 켜진 데이터의 요청을 묻지 않고 허용합니다.':
              'Permite solicitações de dados com acesso de IA sem perguntar.',
          '켜기': 'Ativar',
          '켜면 ‘AI 접근’이 켜진 데이터에 대한 AI의 사용 요청을 승인 카드 없이 바로 허용합니다. 값을 어느 서비스에 보내고 어느 프로그램에 넣을지는 AI가 정합니다.':
              'Quando ativada, as solicitações da IA para dados com ‘Acesso de IA’ são permitidas na hora, sem cartão de aprovação. A IA decide para qual serviço o valor vai e qual programa o recebe.',
          '신뢰하는 AI와 작업에서만 쓰고, 필요한 동안만 켜 두세요. 환경 변수·임시 파일로 실행에 넣으면 그 프로그램은 값을 그대로 받습니다.':
              'Use apenas com IAs e trabalhos de confiança, e só enquanto for necessário. Um programa que recebe o valor por variável de ambiente ou arquivo temporário o recebe como ele é.',
          '프록시·대신 보내기에서도, 허용한 서비스에 값을 저장하면 AI가 다른 경로로 다시 읽을 수 있습니다. 신뢰하는 프로그램과 요청만 허용하세요.':
              'Mesmo com o proxy ou o envio em seu nome, um valor guardado em um serviço permitido pode ser lido de volta pela IA por outro caminho. Permita apenas programas e solicitações de confiança.',
          '전달된 값은 되돌릴 수 없습니다. 이 설정을 켠 동안 일어나는 일의 책임은 사용자에게 있으며, Tamberlyn는 그로 인한 손해에 책임지지 않습니다.':
              'Um valor já repassado não pode ser recuperado. Você é responsável pelo que acontecer enquanto isto estiver ativado; o Tamberlyn não se responsabiliza por danos decorrentes.',
          '자동 승인은 승인 목록에 ‘자동 승인’으로 표시되고, 이 설정을 끄면 모두 회수됩니다.':
              'As aprovações automáticas aparecem como ‘Aprovação automática’ na lista e são todas revogadas quando isto é desativado.',
          '이해했고 동의합니다.': 'Entendo e concordo.',
          '승인 목록을 불러오지 못했습니다. 잠금을 풀었는지 확인하고 다시 여세요.':
              'Não foi possível carregar as aprovações. Verifique se o cofre está desbloqueado e abra de novo.',
          '아직 승인이 없습니다. AI가 데이터를 처음 쓰려 할 때 승인 카드가 뜹니다.':
              'Ainda não há aprovações. Um cartão de aprovação aparece quando uma IA quer usar seus dados pela primeira vez.',
          '승인 회수': 'Revogar aprovação',
          '승인': 'Aprovações',
          '최근 실행 {count}건': '{count} execuções recentes',
          'AI가 요청한 작업의 실행 결과입니다. 비밀값이 출력된 경우, 여기서는 값을 가려 보여주고 AI에는 해당 로그 전체를 보내지 않습니다.':
              'Resultados das execuções pedidas pela IA. Quando um segredo foi impresso, ele aparece mascarado aqui e o log inteiro é retido da IA.',
          '다른 연결이 없습니다.': 'Não há outras conexões.',
          '현재 금고 외의 Tamberlyn 연결': 'Conexões do Tamberlyn fora deste cofre',
          '다른 금고에서 쓰는 등록일 수 있습니다. 선택한 AI 앱의 등록만 제거하며 금고와 승인, 저장된 키는 지우지 않습니다.':
              'Podem ser registros usados por outro cofre. Só o registro do app de IA escolhido é removido; cofres, aprovações e chaves salvas permanecem.',
          '등록 제거': 'Remover registro',
          '다른 연결 확인': 'Verificar outras conexões',
          'AI 연결 복구': 'Reparar conexão de IA',
          '이 금고에 없는 연결 요청': 'Solicitações de conexões que não estão neste cofre',
          '이전 등록이거나 다른 금고의 연결일 수 있습니다. 현재 연결의 등록 ID를 AI 앱에서 선택하세요. 재연결만으로 권한이 생기지 않습니다.':
              'Podem ser registros antigos ou conexões de outro cofre. Escolha no app de IA o ID de registro da conexão atual. Reconectar, por si só, não concede nada.',
          '예: 다른 AI 앱': 'Ex.: outro app de IA',
          '연결 만들기': 'Criar conexão',
          '연결 문제 해결·직접 등록': 'Solução de problemas e registro manual',
          '연결이 안 될 때 등록을 복구하거나, 목록에 없는 AI를 직접 추가합니다.':
              'Repare um registro que não conecta ou adicione uma IA que não está na lista.',
          '다른 AI 직접 연결': 'Conectar outra IA manualmente',
          '목록에 없는 AI 앱은 연결을 만든 뒤 표시되는 실행 파일과 인자를 그 앱의 MCP 설정에 등록하세요. 연결 ID는 비밀이 아닙니다.':
              'Para um app de IA que não está na lista, crie uma conexão e registre o programa e os argumentos exibidos nas configurações de MCP desse app. O ID da conexão não é secreto.',
          'AI에 관리자·무제한 명령 실행·파일·화면·클립보드·메모리 접근 권한을 주거나 OS가 탈취되면 Tamberlyn 밖의 접근을 막을 수 없습니다. 침해가 의심되면 연결을 끄고 비밀을 교체하세요.':
              'Se uma IA tiver direitos de administrador, comandos sem restrição ou acesso a arquivos, à tela, à área de transferência ou à memória, ou se o próprio sistema for comprometido, o Tamberlyn não consegue impedir o acesso fora dele. Se suspeitar de uma invasão, desconecte e troque seus segredos.',
          '등록 ID': 'ID de registro',
          '최근 요청': 'Última solicitação',
          '새 데이터에 자동으로 AI 접근 허용':
              'Permitir acesso de IA a novos itens automaticamente',
          '모든 데이터에 AI 접근을 허용할까요?': 'Permitir acesso de IA a todos os dados?',
          '이 금고의 모든 데이터에 AI 접근을 켭니다. 이름과 설명이 연결된 AI에게 보이며, 값을 쓰려면 여전히 작업 승인이 필요합니다. 켠 뒤에 원하지 않는 데이터만 하나씩 다시 끄면 됩니다.':
              'Ativa o acesso de IA para todos os dados deste cofre. Nomes e descrições ficam visíveis para a IA conectada; usar um valor ainda exige aprovação. Depois, desative de novo só os dados que você não quer compartilhar.',
          '모두 허용': 'Permitir todos',
          '모든 데이터의 AI 접근을 끌까요?': 'Desativar o acesso de IA de todos os dados?',
          '이 금고의 모든 데이터에서 AI 접근을 끕니다. 이후 AI는 이름도 볼 수 없습니다. 이미 전달된 값은 회수되지 않습니다.':
              'Desativa o acesso de IA para todos os dados deste cofre. A IA deixará de ver até os nomes. Valores já repassados não são recuperados.',
          '모두 해제': 'Desativar todos',
          '데이터 {count}개에 AI 접근을 허용했습니다.':
              'Acesso de IA permitido para {count} itens.',
          '데이터 {count}개의 AI 접근을 껐습니다.': 'Acesso de IA desativado para {count} itens.',
          'AI가 사용할 수 있는 데이터: {count}개': 'Dados que a IA pode usar: {count}',

          // native sentences of the AI commands
          '등록했습니다. Claude Code의 새 대화에서 tamberlyn 도구가 보입니다.':
              'Registrado. As ferramentas do tamberlyn aparecem em uma nova conversa do Claude Code.',
          '등록했습니다. Claude 앱을 완전히 종료했다가 다시 열면 새 대화에서 tamberlyn 도구가 보입니다.':
              'Registrado. Feche o app Claude por completo e abra de novo; as ferramentas do tamberlyn aparecem em uma nova conversa.',
          'Codex에 등록했습니다. 새 대화에서 사용할 수 있습니다. 일반 Chat은 ChatGPT 연결에서 설정하세요.':
              'Registrado no Codex. Pode ser usado em uma nova conversa. Para chats comuns, configure a conexão com o ChatGPT.',
          '실행기를 사용할 수 없습니다': 'O executor não está disponível',
          '승인 목록을 열지 못했습니다': 'Não foi possível abrir a lista de aprovações',
          '승인 요청이 이미 끝났거나 만료되었습니다':
              'A solicitação de aprovação já terminou ou expirou',
          '승인 요청을 확인하지 못했습니다':
              'Não foi possível verificar a solicitação de aprovação',
          '승인 요청이 손상되었습니다': 'A solicitação de aprovação está danificada',
          '승인을 저장하지 못했습니다': 'Não foi possível salvar a aprovação',
          'AI 연결을 확인하세요': 'Verifique a conexão de IA',
          'AI 연결의 입력 범위를 확인하세요': 'Verifique os dados de entrada da conexão de IA',
          'AI 연결 보안 저장소를 사용할 수 없습니다':
              'O armazenamento seguro da conexão de IA não está disponível',
          'AI 연결 저장에 실패했습니다': 'Não foi possível salvar a conexão de IA',
          'AI 연결 보안 저장소를 확인하세요': 'Verifique o armazenamento seguro da conexão de IA',
          'AI 연결 정리에 실패했습니다': 'Não foi possível limpar a conexão de IA',
          'AI 권한은 회수했습니다. 이 PC의 AI 앱 등록과 보안 저장소 정리를 확인하세요.':
              'O acesso de IA foi revogado. Verifique os registros de apps de IA e o armazenamento seguro deste PC.',
          'AI 호스트 종류를 확인하세요': 'Verifique o tipo de host de IA',
          'AI 호스트 위치를 확인하세요': 'Verifique o local do host de IA',
          'AI 연결 프로그램 경로를 표시할 수 없습니다':
              'Não é possível mostrar o caminho do conector de IA',
          '이 정보에 작업을 허용할 수 없습니다':
              'Esta operação não pode ser permitida para este item',
          '승인 개수 상한에 도달했습니다': 'O limite de aprovações foi atingido',
          '아직 사용할 수 없는 명령입니다: ': 'Este comando ainda não está disponível: ',
          '한 레코드의 정보가 120개를 넘게 되어 금고를 합치지 못했습니다':
              'Não foi possível mesclar os cofres: um registro teria mais de 120 itens',
          '폴더나 레코드가 금고 규칙에 맞지 않게 되어 금고를 합치지 못했습니다':
              'Não foi possível mesclar os cofres: uma pasta ou um registro violaria as regras do cofre',
          '정보 이름이나 값이 금고 규칙에 맞지 않게 되어 금고를 합치지 못했습니다':
              'Não foi possível mesclar os cofres: o nome ou o valor de um item violaria as regras do cofre',
          '같은 정보가 두 곳에 들어가게 되어 금고를 합치지 못했습니다':
              'Não foi possível mesclar os cofres: o mesmo item ficaria em dois lugares',
          '관리 번호가 겹치는 정보가 생겨 금고를 합치지 못했습니다':
              'Não foi possível mesclar os cofres: dois itens teriam o mesmo número de gerenciamento',
        });
