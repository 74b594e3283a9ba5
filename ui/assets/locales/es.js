// Spanish (Latin America). Keys are the Korean source texts.
export default Object
    .freeze(
        {
          // frame and transport
          '다시 시도': 'Reintentar',
          '업데이트 중…': 'Actualizando…',
          '저장한 정보는 그대로 유지됩니다.': 'Tus datos guardados se mantienen tal como están.',
          '데이터 목록을 불러오지 못했습니다': 'No se pudieron cargar tus datos',
          '취소': 'Cancelar',
          '비밀번호 보기': 'Mostrar contraseña',
          '입력값이 유효하지 않습니다: ': 'Entrada no válida: ',
          '입력값이 유효하지 않습니다': 'Entrada no válida',
          '요청을 안전하게 처리하지 못했습니다.':
              'No se pudo procesar la solicitud de forma segura.',
          '앱 창 밖에서는 명령을 보낼 수 없습니다.':
              'Los comandos solo se pueden enviar desde la ventana de la app.',
          '한국어': '한국어',

          // native sentences
          '앱을 종료하고 있습니다': 'La app se está cerrando',
          '금고 상태를 안전하게 가져오지 못했습니다':
              'No se pudo leer el estado de la bóveda de forma segura',
          '운영체제가 잠겨 금고를 잠갔습니다': 'La bóveda se bloqueó porque se bloqueó el sistema',
          '인증 또는 금고 무결성 검증에 실패했습니다':
              'Falló la autenticación o la verificación de integridad de la bóveda',
          '입력 시도가 반복되어 잠시 대기해야 합니다': 'Demasiados intentos. Espera un momento',
          '감사 체인이 손상되었습니다': 'La cadena de auditoría está dañada',
          '잠금 상태 보안 저널이 손상되었습니다':
              'El registro de seguridad del estado bloqueado está dañado',
          '운영체제 보안 저장소에서 저널 키를 열 수 없습니다':
              'No se puede abrir la clave del registro desde el almacenamiento seguro del sistema',
          '금고가 잠겨 있습니다': 'La bóveda está bloqueada',
          '요청한 정보를 찾을 수 없습니다': 'No se encontró el elemento solicitado',
          '같은 이름의 정보가 여러 개입니다': 'Hay varios elementos con el mismo nombre',
          '이 정보는 AI 접근이 꺼져 있습니다':
              'El acceso de IA está desactivado para este elemento',
          '지원하지 않거나 손상된 금고 형식입니다':
              'El formato de la bóveda no es compatible o está dañado',
          'KDF 매개변수가 허용 범위를 벗어났습니다':
              'Los parámetros de derivación de clave están fuera del rango permitido',
          '금고 경로가 안전하지 않습니다': 'La ruta de la bóveda no es segura',
          '금고가 다른 프로세스에서 사용 중입니다': 'Otro proceso está usando la bóveda',
          '운영체제 보안 저장소를 사용할 수 없어 금고를 열 수 없습니다':
              'No se puede abrir la bóveda porque el almacenamiento seguro del sistema no está disponible',
          '이 기기에 금고 검증 기록이 없습니다. 원본 파일을 보존하고 새 PC나 빈 저장소에서 ‘백업 파일로 금고 가져오기’를 사용하세요. 백업 당시 마스터 비밀번호가 필요합니다':
              'Este dispositivo no tiene un registro de verificación de la bóveda. Conserva el archivo original y usa ‘Importar una bóveda desde un archivo de respaldo’ en una PC nueva o en un almacenamiento vacío. Necesitarás la contraseña maestra que tenías al hacer el respaldo',
          '금고 rollback 또는 보안 anchor 불일치를 감지했습니다':
              'Se detectó una reversión de la bóveda o una discrepancia en el ancla de seguridad',
          '암호화 백업 복구 검증에 실패했습니다':
              'Falló la verificación del respaldo cifrado para la restauración',
          '보안 재설정 저장에 실패해 이전 금고가 유지됩니다. 이전 비밀번호로 여세요. 변경 전 백업은 vault/backups에 보존됩니다':
              'No se pudo guardar el restablecimiento de seguridad, así que se conserva la bóveda anterior. Ábrela con la contraseña anterior. El respaldo hecho antes del cambio se conserva en vault/backups',
          '새 금고 파일은 확인했지만 보안 재설정이 완료되지 않았습니다. 새 비밀번호로 다시 열어 이전 신원 회수를 완료하세요. 금고와 vault/backups의 변경 전 백업을 삭제하지 마세요':
              'Se verificó el nuevo archivo de la bóveda, pero el restablecimiento de seguridad no terminó. Ábrela de nuevo con la contraseña nueva para terminar de revocar la identidad anterior. No borres la bóveda ni el respaldo hecho antes del cambio en vault/backups',
          '보안 재설정 저장 결과를 확인할 수 없습니다. 금고와 vault/backups의 변경 전 백업을 삭제하지 마세요. 저장 장치를 확인한 뒤 앱을 다시 실행하고 새 비밀번호, 이전 비밀번호 순서로 확인하세요':
              'No se puede confirmar el resultado del restablecimiento de seguridad. No borres la bóveda ni el respaldo hecho antes del cambio en vault/backups. Revisa el dispositivo de almacenamiento, reinicia la app y prueba primero la contraseña nueva y luego la anterior',
          '저장 공간 오류': 'Error de almacenamiento',
          '직렬화 형식 오류': 'Error de serialización',
          '암호 연산 오류': 'Error en la operación criptográfica',
          '금고가 이미 초기화되었습니다': 'Ya existe una bóveda',
          '금고 이름은 1~200바이트여야 합니다':
              'El nombre de la bóveda debe tener de 1 a 200 bytes',
          '마스터 비밀번호는 10자 이상이어야 합니다':
              'La contraseña maestra debe tener al menos 10 caracteres',
          '마스터 비밀번호가 너무 깁니다': 'La contraseña maestra es demasiado larga',
          '같은 문자나 짧은 패턴을 반복한 비밀번호는 사용할 수 없습니다':
              'No se puede usar una contraseña que repite un carácter o un patrón corto',
          '연속 숫자나 키보드 배열 대신 고유한 암호문구를 입력하세요':
              'Usa una frase de contraseña propia en lugar de secuencias de números o de teclas',
          '올바른 문자로 비밀번호를 입력하세요': 'Escribe la contraseña con caracteres válidos',
          '흔히 쓰이는 비밀번호입니다. 다른 고유한 암호문구를 입력하세요':
              'Esta contraseña es muy común. Escribe otra frase de contraseña propia',
          '폴더를 찾을 수 없습니다': 'No se encontró la carpeta',
          '레코드 이름을 확인하세요': 'Revisa el nombre del registro',
          '정보 개수를 확인하세요': 'Revisa la cantidad de elementos',
          '중복된 정보가 있습니다': 'Hay elementos duplicados',
          '정보를 찾을 수 없습니다': 'No se encontró el elemento',
          '정보가 변경되었습니다. 다시 확인하세요': 'El elemento cambió. Revísalo de nuevo',
          '정보 값 크기가 유효하지 않습니다': 'El tamaño del valor no es válido',
          '정보 이름 또는 설명이 유효하지 않습니다': 'El nombre o la descripción no es válido',
          '숫자 정보는 숫자만 넣을 수 있습니다': 'Un elemento numérico solo puede contener dígitos',
          '날짜 정보는 YYYY-MM-DD 형식이어야 합니다':
              'Un elemento de fecha debe tener el formato YYYY-MM-DD',
          '데이터를 확인하세요': 'Revisa los datos',
          '검색 요청 범위가 유효하지 않습니다': 'El rango de la búsqueda no es válido',
          '검색이 변경되었습니다. 다시 입력해 주세요': 'La búsqueda cambió. Escríbela de nuevo',
          '백업 파일명이 유효하지 않습니다': 'El nombre del archivo de respaldo no es válido',
          '레코드별 이미지 상한을 초과했습니다': 'Se superó el límite de imágenes por registro',
          '이미지 크기는 10MiB 이하여야 합니다.': 'La imagen debe pesar 10 MiB o menos.',
          '파일 내용을 읽지 못했습니다': 'No se pudo leer el contenido del archivo',
          '이미지 파일은 1바이트~10MiB여야 합니다':
              'El archivo de imagen debe tener entre 1 byte y 10 MiB',
          '이미지 형식을 판별하지 못했습니다': 'No se pudo determinar el formato de la imagen',
          '지원하지 않는 이미지 형식입니다': 'Este formato de imagen no es compatible',
          '파일 내용과 선언된 이미지 형식이 다릅니다':
              'El contenido del archivo no coincide con el formato de imagen declarado',
          '이미지 크기 헤더가 유효하지 않습니다':
              'El encabezado de tamaño de la imagen no es válido',
          '이미지 크기 계산이 범위를 벗어났습니다':
              'El cálculo del tamaño de la imagen está fuera de rango',
          '이미지 크기가 허용 범위를 벗어났습니다':
              'Las dimensiones de la imagen están fuera del rango permitido',
          '이미지 디코딩이 보안 상한 내에서 완료되지 않았습니다':
              'No se pudo decodificar la imagen dentro de los límites de seguridad',
          '이미지 헤더와 디코딩 크기가 다릅니다':
              'El tamaño decodificado de la imagen no coincide con su encabezado',
          '디코딩된 이미지가 메모리 상한을 초과했습니다':
              'La imagen decodificada supera el límite de memoria',
          '이미지 이름이 유효하지 않습니다': 'El nombre de la imagen no es válido',

          // sorting and kinds
          '기본': 'Predeterminado',
          '최신순': 'Más recientes',
          '과거순': 'Más antiguos',
          '자주 쓰는 순': 'Más usados',
          '덜 쓰는 순': 'Menos usados',
          '이름순': 'Nombre (A–Z)',
          '역이름순': 'Nombre (Z–A)',
          '비밀번호': 'Contraseña',
          'API 키': 'Clave de API',
          '숫자': 'Número',
          '날짜': 'Fecha',
          '텍스트': 'Texto',

          // templates
          '사업자 기본 정보': 'Datos básicos de la empresa',
          '세금계산서·입점 서류·고객 안내에 반복해서 쓰는 사업자 정보입니다.':
              'Datos de la empresa que usas una y otra vez en facturas, documentos de marketplaces y avisos a clientes.',
          '사업자명': 'Razón social',
          '사업자 등록번호': 'Número de registro de la empresa',
          '대표자명': 'Representante',
          '사업장 주소': 'Dirección de la empresa',
          '고객 지원 이메일': 'Correo de soporte',
          '고객 지원 전화': 'Teléfono de soporte',
          '세금 식별번호': 'Identificación fiscal',
          '해당하는 경우 입력하세요.': 'Complétalo si corresponde.',
          '네이버 스마트스토어': 'Naver Smart Store',
          '스마트스토어 운영에 필요한 계정과 스토어 정보입니다.':
              'La cuenta y los datos de la tienda para operar una Smart Store.',
          '판매자 ID': 'ID de vendedor',
          '스토어 주소': 'URL de la tienda',
          '정산 계좌': 'Cuenta de pagos',
          '은행·계좌번호·예금주': 'Banco, número de cuenta, titular',
          '쿠팡 Wing': 'Coupang Wing',
          '쿠팡 판매자센터 로그인과 업체 정보입니다.':
              'El inicio de sesión y los datos de la empresa en el centro de vendedores de Coupang.',
          'Wing 로그인 ID': 'ID de inicio de sesión de Wing',
          '업체 코드': 'Código de proveedor',
          '판매 페이지 주소': 'URL de la página de ventas',
          'Amazon 판매 계정의 로그인과 식별 정보입니다.':
              'El inicio de sesión y los identificadores de una cuenta de vendedor de Amazon.',
          '계정 이메일': 'Correo de la cuenta',
          'Apple 개발자 계정과 팀 식별 정보입니다.':
              'Una cuenta de desarrollador de Apple y los identificadores de su equipo.',
          '앱별 비밀번호': 'Contraseña específica de app',
          '자동화 도구용 app-specific password':
              'Contraseña específica de app para herramientas de automatización',
          'Google Play 개발자 계정 정보입니다.': 'Una cuenta de desarrollador de Google Play.',
          '개발자 ID': 'ID de desarrollador',
          '결제 API (Dodo Payments)': 'API de pagos (Dodo Payments)',
          'Dodo Payments 키를 보관하는 템플릿입니다. 현재 Dodo용 AI 실행 작업은 지원하지 않습니다.':
              'Una plantilla para guardar claves de Dodo Payments. Las ejecuciones de IA para Dodo aún no son compatibles.',
          'Dodo Payments 서버용 비밀 키. 보관용이며 현재 AI 실행 작업은 지원하지 않습니다.':
              'Clave secreta de servidor de Dodo Payments. Solo para guardarla; las ejecuciones de IA aún no son compatibles.',
          '웹훅 서명의 로컬 HMAC 검증용이라 창구로 쓸 수 없고 사람이 복사해 넣습니다.':
              'Sirve para verificar localmente firmas de webhook con HMAC, por eso no se puede usar a través de la app; una persona la copia y la pega.',
          '일반 로그인': 'Inicio de sesión',
          '웹사이트·서비스 하나의 로그인 정보입니다.':
              'El inicio de sesión de un sitio web o servicio.',
          '사이트': 'Sitio',
          '주소 또는 서비스 이름': 'Dirección o nombre del servicio',
          '아이디': 'Usuario',
          '잘못된 템플릿 키: ': 'Clave de plantilla no válida: ',
          '중복 템플릿 키: ': 'Clave de plantilla duplicada: ',
          '템플릿 이름 오류: ': 'Error en el nombre de la plantilla: ',
          '필드 개수 오류: ': 'Error en la cantidad de campos: ',
          '필드 이름 오류: ': 'Error en el nombre del campo: ',
          '중복 필드 이름: ': 'Nombre de campo duplicado: ',
          '필드 설명 오류: ': 'Error en la descripción del campo: ',

          // editors
          '값 보기': 'Mostrar valor',
          'AI 접근': 'Acceso de IA',
          '예: 사업자등록번호, Dodo API 키': 'Ej.: número de empresa, clave de API de Dodo',
          '저장': 'Guardar',
          '“{name}” 데이터를 저장했습니다.': 'Se guardó “{name}”.',
          '이름': 'Nombre',
          '값': 'Valor',
          '설명 (선택)': 'Descripción (opcional)',
          '폴더': 'Carpetas',
          '데이터 추가': 'Agregar dato',
          '데이터 제거': 'Quitar dato',
          '예: Dodo Payments, 쿠팡 판매자': 'Ej.: Dodo Payments, vendedor de Coupang',
          '데이터 {count}개': 'Datos: {count}',
          '데이터': 'Datos',
          '“{name}” 그룹을 저장했습니다.': 'Se guardó el grupo “{name}”.',
          '그룹 이름': 'Nombre del grupo',
          '＋ 데이터 추가': '＋ Agregar dato',
          '새 그룹': 'Nuevo grupo',
          '이 템플릿으로 그룹 만들기': 'Crear un grupo con esta plantilla',
          '템플릿': 'Plantillas',
          '닫기': 'Cerrar',

          // create and unlock
          '10자 이상의 기억할 수 있는 암호문구':
              'Una frase de contraseña fácil de recordar de 10 o más caracteres',
          '한 번 더 입력': 'Escríbela una vez más',
          '암호화 금고 만들기': 'Crear bóveda cifrada',
          'Wi-Fi로 금고 가져오기': 'Importar una bóveda por Wi-Fi',
          '백업 파일로 금고 가져오기': 'Importar una bóveda desde un archivo de respaldo',
          '비밀번호가 일치하지 않습니다.': 'Las contraseñas no coinciden.',
          '마스터 비밀번호': 'Contraseña maestra',
          '비밀번호 확인': 'Confirmar contraseña',
          'Tamberlyn 시작하기': 'Empieza a usar Tamberlyn',
          '마스터 비밀번호는 금고를 열고 보관한 정보를 꺼내 쓸 때 필요하며, 잊어버리면 복구할 수 없으니 주의하세요.':
              'Necesitas la contraseña maestra para abrir la bóveda y usar lo que guarda. Si la olvidas, no se puede recuperar, así que ten cuidado.',
          '다른 PC에서 쓰던 금고나 저장해 둔 백업 파일이 있나요? 보관했던 정보를 이 컴퓨터로 가져오세요. 그 기기를 켤 수 있으면 코드 하나로 바로 불러올 수도 있습니다.':
              '¿Tienes una bóveda de otra PC o un archivo de respaldo guardado? Trae lo que guardaste a esta computadora. Si puedes encender ese dispositivo, un solo código lo trae directamente.',
          '비밀번호 입력': 'Escribe la contraseña',
          '금고 열기': 'Abrir bóveda',
          '반복 입력으로 잠시 대기 중입니다. {seconds}초 후 다시 시도하세요.':
              'Demasiados intentos. Vuelve a intentarlo en {seconds} segundos.',
          '불러오는 중…': 'Cargando…',
          '금고가 잠겨 있어요': 'La bóveda está bloqueada',
          '마스터 비밀번호는 이 기기 밖으로 전송되지 않습니다.':
              'La contraseña maestra nunca sale de este dispositivo.',
          '백업에서 복구': 'Restaurar desde un respaldo',

          // fields
          '동영상 파일': 'Archivo de video',
          '오디오 파일': 'Archivo de audio',
          '{format} 이미지': 'Imagen {format}',
          '이미지': 'Imagen',
          '(비어 있음)': '(vacío)',
          '동영상': 'Video',
          '오디오': 'Audio',
          '“{name}” 정보에 AI 접근을 허용했습니다.': 'Se permitió el acceso de IA para “{name}”.',
          '“{name}” 정보의 AI 접근을 껐습니다.': 'Se desactivó el acceso de IA para “{name}”.',
          '비밀 아님': 'No secreto',
          '10초 동안 보기': 'Mostrar durante 10 segundos',
          '재생': 'Reproducir',
          '비밀 아님 · 이미지 보기': 'No secreto · Ver imagen',
          '이미지 보기': 'Ver imagen',
          '{name} 클립보드에 복사': 'Copiar {name} al portapapeles',
          '이미지를 클립보드에 복사했습니다.': 'Se copió la imagen al portapapeles.',
          '클립보드에 복사했습니다.': 'Se copió al portapapeles.',
          '파일 저장': 'Guardar archivo',
          '이미지 저장': 'Guardar imagen',
          '“{name}”을(를) 비밀이 아닌 설정값으로 표시합니다. 이 금고에 연결된 모든 AI가 실제 값을 그대로 읽을 수 있게 됩니다. 앞으로 연결할 AI도 포함됩니다.':
              '“{name}” se marcará como un ajuste que no es secreto. Todas las IA conectadas a esta bóveda podrán leer el valor real, incluidas las que conectes más adelante.',
          '값이 AI 서비스(Anthropic·OpenAI 등)로 전송되어 대화·결과물에 포함될 수 있습니다. 포트 번호·공개 URL처럼 비밀이 아닌 값에만 쓰세요.':
              'El valor puede enviarse a servicios de IA (Anthropic, OpenAI y otros) y quedar en conversaciones y resultados. Úsalo solo para valores que no son secretos, como números de puerto o URL públicas.',
          '이미 AI에 전달된 값은 나중에 이 설정을 꺼도 회수되지 않습니다.':
              'Un valor que ya se entregó a una IA no se recupera aunque desactives esto después.',
          '비밀 아님을 켠 상태로 저장하면 바뀐 값도 공개됩니다.':
              'Con “No secreto” activado, un valor modificado también se comparte al guardarlo.',
          '이해했으며 비밀 아님으로 표시': 'Entiendo, marcar como no secreto',
          '비밀 아님으로 표시했습니다. AI가 이 값을 그대로 읽습니다.':
              'Se marcó como no secreto. Las IA leen este valor tal cual.',
          '비밀 아님 표시를 껐습니다. 이미 전달된 값은 회수되지 않습니다.':
              '“No secreto” está desactivado. Los valores ya entregados no se recuperan.',
          '삭제': 'Eliminar',
          '데이터를 삭제할까요?': '¿Eliminar este dato?',
          '“{name}” 데이터와 값이 삭제되며 되돌릴 수 없습니다.':
              'Se eliminarán “{name}” y su valor. Esta acción no se puede deshacer.',
          '데이터 삭제': 'Eliminar dato',
          '편집': 'Editar',

          // settings frame
          '일반': 'General',
          '접근 기록': 'Registro de accesos',
          '보안': 'Seguridad',
          '백업': 'Respaldo',
          '사용법': 'Cómo usarlo',
          '언어': 'Idioma',
          '언어를 저장했습니다.': 'Se guardó el idioma.',
          '설정': 'Configuración',

          // shell, folders and records
          '여기에 놓으면 폴더 삭제': 'Suelta aquí para eliminar la carpeta',
          '내 데이터 검색': 'Buscar en mis datos',
          '전체 보기': 'Todos los elementos',
          '폴더 추가 및 관리': 'Agregar y administrar carpetas',
          '금고 잠그기': 'Bloquear bóveda',
          '금고 잠그기 (Ctrl/⌘ + L)': 'Bloquear bóveda (Ctrl/⌘ + L)',
          '끌어서 순서 바꾸기': 'Arrastra para reordenar',
          '폴더는 하나 이상 있어야 합니다.': 'Debe haber al menos una carpeta.',
          '“{name}” 폴더를 삭제할까요?': '¿Eliminar la carpeta “{name}”?',
          '이 폴더는 비어 있습니다.': 'Esta carpeta está vacía.',
          '이 폴더에는 그룹·데이터 {count}개(데이터 {fields}개)가 있습니다. 데이터까지 지우면 값은 되돌릴 수 없습니다. 폴더만 지우면 안의 내용은 첫 번째 폴더로 옮겨져 그대로 남습니다.':
              'Grupos y datos en esta carpeta: {count} (datos: {fields}). Si eliminas también los datos, los valores no se podrán recuperar. Si eliminas solo la carpeta, su contenido pasa a la primera carpeta y queda tal como está.',
          '폴더 삭제': 'Eliminar carpeta',
          '폴더만 삭제 (내용은 남김)': 'Eliminar solo la carpeta (conservar el contenido)',
          '폴더와 내용 모두 삭제': 'Eliminar la carpeta y su contenido',
          '“{name}” 폴더와 내용을 삭제했습니다.':
              'Se eliminaron la carpeta “{name}” y su contenido.',
          '“{name}” 폴더를 삭제했습니다. 내용은 첫 번째 폴더로 옮겼습니다.':
              'Se eliminó la carpeta “{name}”. Su contenido pasó a la primera carpeta.',
          '아직 폴더가 없습니다.': 'Todavía no hay carpetas.',
          '폴더 이름': 'Nombre de la carpeta',
          '새 폴더 이름 (예: 사업자 정보, API 키)':
              'Nombre de la carpeta nueva (ej.: datos de la empresa, claves de API)',
          '추가': 'Agregar',
          '정렬': 'Ordenar',
          '이 폴더는 비어 있습니다': 'Esta carpeta está vacía',
          '첫 데이터를 넣으세요': 'Agrega tu primer dato',
          '사업자등록번호, 스토어 계정, 결제 API 키처럼 다시 쓸 값을 이름과 함께 넣어 두세요.':
              'Guarda con un nombre los valores que reutilizas, como números de empresa, cuentas de tiendas o claves de API de pagos.',
          '관련 데이터는 그룹으로 묶을 수 있습니다.': 'Los datos relacionados se pueden agrupar.',
          '템플릿에서 고르기': 'Elegir de las plantillas',
          '더 보기': 'Ver más',
          '접기': 'Contraer',
          '펼치기': 'Expandir',

          // search
          '이름·설명·초성으로 검색': 'Buscar por nombre, descripción o consonantes iniciales',
          '값 내용도 검색': 'Buscar también en los valores',
          '값 내용에서 일치': 'Coincidencia en el valor',
          '검색하지 못했습니다. 다시 입력해 주세요.': 'La búsqueda falló. Escríbela de nuevo.',
          '{count}개 검색 결과': 'Resultados: {count}',
          '검색 결과가 없습니다': 'Sin resultados',
          '검색 중…': 'Buscando…',
          '맨 위로': 'Ir arriba',
          '맨 아래로': 'Ir abajo',

          // AI screens and the approval dialog
          '거부': 'Denegar',
          '이번만': 'Solo esta vez',
          '24시간': '24 horas',
          '7일': '7 días',
          '30일': '30 días',
          '항상': 'Siempre',
          '헤더 {name}': 'Encabezado {name}',
          '본문': 'Cuerpo',
          '(없음)': '(ninguno)',
          '쓰기 요청입니다. 이 서비스에 값이 저장되면 AI가 다른 경로로 읽어 값을 되찾을 수 있습니다. 값이 인증 자리에만 쓰이는지 확인하세요.':
              'Es una solicitud de escritura. Si el servicio guarda el valor, la IA podría volver a leerlo por otra vía. Comprueba que el valor se use solo para autenticación.',
          '값이 인증 헤더가 아니라 본문·URL에 들어갑니다. 이 서비스가 그 값을 저장하거나 되돌려 줄 수 있는지 확인하세요.':
              'El valor va en el cuerpo o en la URL, no en un encabezado de autenticación. Comprueba si este servicio podría guardarlo o devolverlo.',
          '{client}이(가) “{record} / {field}” 데이터를 {host}에 보내려고 합니다.':
              '{client} quiere enviar “{record} / {field}” a {host}.',
          '보낼 곳': 'Destinos',
          '이번 요청': 'Esta solicitud',
          '값 자리': 'Dónde va el valor',
          '허용하면 Tamberlyn가 이 서비스에 직접 요청을 보내고 값을 헤더·본문·URL의 표시된 자리에만 넣습니다. AI는 값을 받지 않고 값은 AI의 코드에도 닿지 않습니다. 같은 서비스의 다른 경로·메서드는 다시 묻지 않고, 다른 서비스는 다시 묻습니다. ‘이번만’은 이번 요청 한 번만 허용합니다.':
              'Si lo permites, Tamberlyn envía la solicitud a este servicio por su cuenta y coloca el valor solo en los lugares indicados de los encabezados, el cuerpo o la URL. La IA nunca recibe el valor y el valor nunca llega al código de la IA. No se vuelve a preguntar por otras rutas y métodos del mismo servicio; por otros servicios, sí. ‘Solo esta vez’ permite únicamente esta solicitud.',
          '이전에 승인한 실행 파일의 내용이 바뀌었습니다. 확인한 뒤 다시 승인하세요.':
              'El programa que aprobaste antes cambió. Revísalo antes de volver a aprobarlo.',
          '이 프로그램은 인자로 받은 코드를 실행하는 인터프리터·셸입니다. 인자는 다시 묻지 않으므로 기간 승인은 이 프로그램으로 무엇이든 실행하게 허용하는 것과 같습니다. 서버 비밀은 프록시 운반체나 대신 보내기로 쓰게 하세요.':
              'Este programa es un intérprete o shell que ejecuta el código que recibe en sus argumentos. No se vuelve a preguntar por los argumentos, así que una aprobación por tiempo le permite ejecutar cualquier cosa. Haz que los secretos de servidor se usen mediante el transporte por proxy o el envío en tu nombre.',
          '프록시는 값을 프로세스에 직접 주지 않습니다. 다만 이 프로그램이 허용된 서비스에 값을 저장한 뒤 다른 경로로 읽으면 값을 알아낼 수 있습니다. 신뢰하는 프로그램에만 허용하세요.':
              'El proxy nunca le da el valor al proceso. Pero si este programa guarda el valor en un servicio permitido y lo vuelve a leer por otra vía, puede conocerlo. Permite solo programas de confianza.',
          'SSH agent: 키 원문은 프로세스에 가지 않지만, 이 프로그램은 실행 중 어느 서버에든 이 키로 서명받을 수 있습니다.':
              'Agente SSH: la clave en sí nunca llega al proceso, pero mientras se ejecuta este programa puede hacer firmar cualquier cosa con esta clave para cualquier servidor.',
          '실행 파일': 'Programa',
          '서명': 'Firma',
          '서명 없음': 'Sin firma',
          '작업 폴더': 'Carpeta de trabajo',
          '환경 변수': 'Variable de entorno',
          '함께 쓰는 데이터': 'También se usan',
          '이번 인자': 'Argumentos de esta vez',
          '{client}이(가) “{record} / {field}” 데이터를 {tool}에 쓰려고 합니다.':
              '{client} quiere usar “{record} / {field}” con {tool}.',
          '허용하면 Tamberlyn가 이 실행 파일을 직접 띄우고 값을 위에 적힌 방식으로만 넣습니다. AI는 값을 받지 않습니다. 인자는 실행마다 AI가 바꿀 수 있고, 실행 파일·폴더·변수 이름·운반체·host가 바뀌면 다시 묻습니다. ‘이번만’은 이번 인자로 한 번만 허용합니다.':
              'Si lo permites, Tamberlyn inicia este programa por su cuenta y pasa el valor solo de la forma indicada arriba. La IA nunca recibe el valor. La IA puede cambiar los argumentos en cada ejecución; si cambian el programa, la carpeta, el nombre de la variable, el transporte o el host, se vuelve a preguntar. ‘Solo esta vez’ permite una ejecución con estos argumentos.',
          '임시 파일 경로': 'ruta del archivo temporal',
          '프록시: {hosts}에만 값 주입, 프로세스는 가짜 토큰만 받음':
              'proxy: el valor se inyecta solo para {hosts}; el proceso recibe un token sustituto',
          'SSH agent: 키는 Tamberlyn 안에서만 서명':
              'Agente SSH: la clave firma solo dentro de Tamberlyn',
          '실행에 넣기 · {tool}': 'Ejecutar con · {tool}',
          '대신 보내기 · {host}': 'Enviar en tu nombre · {host}',
          '승인됨': 'Aprobado',
          '일시 중지 · AI 접근 꺼짐': 'En pausa · acceso de IA desactivado',
          '비활성 · 다시 승인해야 합니다': 'Inactivo · requiere una nueva aprobación',
          '한 번만 허용': 'Permitido una vez',
          '만료': 'Vence',
          '자동 승인': 'Aprobación automática',
          '시간 초과': 'Tiempo agotado',
          '성공': 'Correcto',
          '실패 (종료 코드 {code})': 'Falló (código de salida {code})',
          'AI에게 전달됨': 'Enviado a la IA',
          '값이 출력되어 AI에게 보류': 'Retenido de la IA: se imprimió un valor',
          '(출력 없음)': '(sin salida)',
          'ChatGPT 연결 상태를 확인하지 못했습니다': 'No se pudo comprobar la conexión con ChatGPT',
          '연결 안 됨': 'Sin conexión',
          'PC 연결됨': 'Conectado a esta PC',
          'OpenAI 연결 확인 중…': 'Comprobando la conexión con OpenAI…',
          '연결 중지됨': 'Conexión detenida',
          '“{field}” 사용을 허용했습니다. AI가 같은 요청을 다시 보내면 실행됩니다.':
              'Se permitió el uso de “{field}”. Se ejecutará cuando la IA vuelva a enviar la misma solicitud.',
          'AI 사용 요청을 거부했습니다.': 'Se denegó la solicitud de la IA.',
          'AI 사용 승인': 'Aprobar uso de IA',
          'Claude의 Code 탭(로컬)에서는 /mcp로 연결을, /tmbl로 사용 안내를 확인하세요. Chat 탭에서는 + → 커넥터를 여세요.':
              'En la pestaña Code de Claude (local), revisa la conexión con /mcp y las instrucciones con /tmbl. En la pestaña Chat, abre + → Conectores.',
          '연결을 켠 뒤 AI의 새 대화에서 ‘Tamberlyn 데이터 이름을 확인해 줘’라고 요청하세요.':
              'Después de conectar, pídele a la IA en una conversación nueva: ‘Revisa los nombres de mis datos de Tamberlyn’.',
          '{name} 사용 안내': 'Cómo usar {name}',
          '연결됨': 'Conectado',
          '설치되지 않음': 'No instalado',
          '{name} 연결 ({place})': 'Conectar {name} ({place})',
          '연결 중…': 'Conectando…',
          '해제 중…': 'Desconectando…',
          '찾는 중…': 'Buscando…',
          '다시 찾기': 'Buscar de nuevo',
          '내 컴퓨터에서 AI 찾기': 'Buscar apps de IA en esta computadora',
          '아직 연결할 AI를 찾지 못했습니다. AI 앱을 설치한 뒤 다시 찾기를 누르세요.':
              'Todavía no se encontró ninguna app de IA para conectar. Instala una y presiona Buscar de nuevo.',
          '모두 연결': 'Conectar todas',
          '내 컴퓨터의 AI': 'IA en esta computadora',
          '앱과 웹에서 이 PC의 금고를 사용합니다.':
              'Usa la bóveda de esta PC desde la app y la web.',
          '연결하기': 'Conectar',
          '30초 안에 연결을 확인하지 못했습니다. 연결 프로그램은 계속 실행될 수 있습니다. 터널 ID·실행용 키의 Read/Use 권한과 인터넷 연결을 확인한 뒤 ‘상태 새로고침’을 누르거나 연결을 해제하세요.':
              'No se pudo confirmar la conexión en 30 segundos. El conector puede seguir ejecutándose. Revisa el ID del túnel, los permisos Read/Use de la clave de ejecución y la conexión a internet; luego presiona ‘Actualizar estado’ o desconecta.',
          '확인 중…': 'Comprobando…',
          '다시 연결': 'Volver a conectar',
          'ChatGPT 요청 확인됨': 'Solicitudes de ChatGPT recibidas',
          'ChatGPT에서 Tamberlyn를 선택해 상태 확인을 요청하세요.':
              'En ChatGPT, elige Tamberlyn y pídele que compruebe el estado.',
          '연결용 API 키 저장됨': 'Clave de API de conexión guardada',
          '연결용 API 키가 필요합니다': 'Se necesita una clave de API de conexión',
          '연결 해제': 'Desconectar',
          'ChatGPT 연결을 해제할까요?': '¿Desconectar ChatGPT?',
          '연결 관리': 'Administrar conexión',
          '금고를 잠그면 연결이 멈추고, 열면 자동으로 다시 연결됩니다.':
              'Al bloquear la bóveda se detiene la conexión; al desbloquearla se vuelve a conectar automáticamente.',
          '연결 정보 변경': 'Cambiar datos de conexión',
          '상태 새로고침': 'Actualizar estado',
          'ChatGPT 열기': 'Abrir ChatGPT',
          '1. OpenAI에서 준비': '1. Preparar en OpenAI',
          '2. 이 PC에 연결': '2. Conectar esta PC',
          '3. ChatGPT에 추가': '3. Agregar a ChatGPT',
          '터널 ID': 'ID del túnel',
          '새 키 입력': 'Escribe una clave nueva',
          '연결용 API 키': 'Clave de API de conexión',
          '공식 연결 프로그램을 준비하는 중입니다. 잠시 기다려 주세요.':
              'Preparando el conector oficial. Espera un momento.',
          'OpenAI Platform에서 터널을 만들고 ChatGPT 워크스페이스와 연결하세요. 터널 ID와 그 터널을 사용할 수 있는 런타임 API 키를 준비하세요.':
              'Crea un túnel en OpenAI Platform y vincúlalo a tu espacio de trabajo de ChatGPT. Ten a mano el ID del túnel y una clave de API de runtime que pueda usarlo.',
          'OpenAI 터널 설정 열기': 'Abrir la configuración de túneles de OpenAI',
          '런타임 API 키': 'Clave de API de runtime',
          '다음': 'Siguiente',
          '변경하고 연결': 'Cambiar y conectar',
          '설치하고 연결': 'Instalar y conectar',
          '기존 키는 저장되어 있습니다. 변경할 때만 새 키를 입력하세요.':
              'La clave actual está guardada. Escribe una clave nueva solo si quieres cambiarla.',
          'OpenAI에서 발급한 터널 연결용 키를 입력하세요. AI 대화에 보내지 마세요.':
              'Escribe la clave de túnel emitida por OpenAI. Nunca la pegues en una conversación con una IA.',
          'ChatGPT의 개발자 모드를 켜고 Plugins에서 연결을 추가하세요. Connection → Tunnel에서 같은 터널을 고른 뒤 새 일반 Chat에서 도구를 선택하세요. 앱과 웹에서 같은 계정을 사용하세요.': 'Activa el modo de desarrollador de ChatGPT y agrega una conexión en Plugins. Elige el mismo túnel en Connection → Tunnel y luego selecciona la herramienta en un Chat normal nuevo. Usa la misma cuenta en la app y en la web.',
          '완료': 'Listo',
          'ChatGPT 연결 설정': 'Configurar ChatGPT',
          '허용 해제': 'Revocar',
          '파일 읽기': 'Leer archivos',
          '파일 수정': 'Modificar archivos',
          '명령 실행': 'Ejecutar comandos',
          '프로젝트 허용': 'Permitir un proyecto',
          '프로젝트': 'Proyectos',
          '기본은 꺼짐입니다. 허용한 AI가 선택한 폴더의 파일을 읽고, 선택에 따라 수정하거나 명령을 실행합니다. 파일 내용과 실행 로그는 AI 서비스로 전달됩니다. 잠금·연결 해제·앱 종료 시 권한이 해제되고 실행 중인 명령도 끝납니다.':
              'Desactivado de forma predeterminada. La IA que permitas lee los archivos de la carpeta que elijas y, si lo indicas, los modifica o ejecuta comandos. El contenido de los archivos y los registros de ejecución van al servicio de IA. Bloquear, desconectar o cerrar la app revoca el acceso y termina los comandos en curso.',
          '연결 이름': 'Nombre de la conexión',
          '동의하고 폴더 선택': 'Aceptar y elegir una carpeta',
          '선택한 AI가 이 폴더의 파일을 읽습니다. 파일 내용과 실행 결과는 AI 서비스로 전송됩니다.':
              'La IA elegida lee los archivos de esta carpeta. El contenido de los archivos y los resultados se envían al servicio de IA.',
          '명령 실행을 켜면 AI가 내 권한으로 프로그램을 실행해 다른 폴더와 인터넷에도 접근할 수 있습니다. 금고의 비밀값은 자동으로 제공하지 않습니다.':
              'Con los comandos activados, la IA ejecuta programas con tus permisos y puede acceder a otras carpetas y a internet. Los valores secretos de la bóveda no se entregan automáticamente.',
          '승인 대기 {count}건': '{count} en espera de aprobación',
          '승인 카드 열기': 'Abrir la tarjeta de aprobación',
          '모든 요청 자동 승인': 'Aprobar todas las solicitudes automáticamente',
          '자동 승인을 켰습니다. AI 접근이 켜진 데이터의 요청은 묻지 않고 허용됩니다.':
              'La aprobación automática está activada. Las solicitudes de datos con acceso de IA se permiten sin preguntar.',
          '자동 승인을 껐습니다. 자동으로 만들어진 승인을 모두 회수했습니다.':
              'La aprobación automática está desactivada. Se revocaron todas las aprobaciones que creó.',
          'AI 접근이 켜진 데이터의 요청을 묻지 않고 허용합니다.':
              'Permite sin preguntar las solicitudes de datos con acceso de IA.',
          '켜기': 'Activar',
          '켜면 ‘AI 접근’이 켜진 데이터에 대한 AI의 사용 요청을 승인 카드 없이 바로 허용합니다. 값을 어느 서비스에 보내고 어느 프로그램에 넣을지는 AI가 정합니다.':
              'Si está activada, las solicitudes de la IA para datos con ‘Acceso de IA’ se permiten de inmediato, sin tarjeta de aprobación. La IA decide a qué servicio va el valor y qué programa lo recibe.',
          '신뢰하는 AI와 작업에서만 쓰고, 필요한 동안만 켜 두세요. 환경 변수·임시 파일로 실행에 넣으면 그 프로그램은 값을 그대로 받습니다.':
              'Úsala solo con IA y trabajos de confianza, y solo mientras la necesites. Un programa que recibe el valor por una variable de entorno o un archivo temporal lo recibe tal cual.',
          '프록시·대신 보내기에서도, 허용한 서비스에 값을 저장하면 AI가 다른 경로로 다시 읽을 수 있습니다. 신뢰하는 프로그램과 요청만 허용하세요.':
              'Incluso con el proxy o el envío en tu nombre, la IA puede volver a leer por otra vía un valor guardado en un servicio permitido. Permite solo programas y solicitudes de confianza.',
          '전달된 값은 되돌릴 수 없습니다. 이 설정을 켠 동안 일어나는 일의 책임은 사용자에게 있으며, Tamberlyn는 그로 인한 손해에 책임지지 않습니다.':
              'Un valor ya entregado no se puede recuperar. Eres responsable de lo que ocurra mientras esto esté activado; Tamberlyn no se hace responsable de los daños que resulten.',
          '자동 승인은 승인 목록에 ‘자동 승인’으로 표시되고, 이 설정을 끄면 모두 회수됩니다.':
              'Las aprobaciones automáticas aparecen como ‘Aprobación automática’ en la lista y se revocan todas al desactivar esto.',
          '이해했고 동의합니다.': 'Entiendo y acepto.',
          '승인 목록을 불러오지 못했습니다. 잠금을 풀었는지 확인하고 다시 여세요.':
              'No se pudieron cargar las aprobaciones. Comprueba que la bóveda esté desbloqueada y vuelve a abrir esto.',
          '아직 승인이 없습니다. AI가 데이터를 처음 쓰려 할 때 승인 카드가 뜹니다.':
              'Todavía no hay aprobaciones. Aparece una tarjeta de aprobación cuando una IA quiere usar tus datos por primera vez.',
          '승인 회수': 'Revocar aprobación',
          '승인': 'Aprobaciones',
          '최근 실행 {count}건': '{count} ejecuciones recientes',
          'AI가 요청한 작업의 실행 결과입니다. 비밀값이 출력된 경우, 여기서는 값을 가려 보여주고 AI에는 해당 로그 전체를 보내지 않습니다.':
              'Resultados de las ejecuciones que pidió la IA. Si se imprimió un secreto, aquí se muestra oculto y ese registro completo no se envía a la IA.',
          '다른 연결이 없습니다.': 'No hay otras conexiones.',
          '현재 금고 외의 Tamberlyn 연결': 'Conexiones de Tamberlyn fuera de esta bóveda',
          '다른 금고에서 쓰는 등록일 수 있습니다. 선택한 AI 앱의 등록만 제거하며 금고와 승인, 저장된 키는 지우지 않습니다.':
              'Pueden ser registros que usa otra bóveda. Solo se quita el registro de la app de IA elegida; las bóvedas, las aprobaciones y las claves guardadas se conservan.',
          '등록 제거': 'Quitar registro',
          '다른 연결 확인': 'Revisar otras conexiones',
          'AI 연결 복구': 'Reparar conexión de IA',
          '이 금고에 없는 연결 요청': 'Solicitudes de conexiones que no están en esta bóveda',
          '이전 등록이거나 다른 금고의 연결일 수 있습니다. 현재 연결의 등록 ID를 AI 앱에서 선택하세요. 재연결만으로 권한이 생기지 않습니다.':
              'Pueden ser registros antiguos o conexiones de otra bóveda. Elige en la app de IA el ID de registro de la conexión actual. Volver a conectar no otorga permisos por sí solo.',
          '예: 다른 AI 앱': 'Ej.: otra app de IA',
          '연결 만들기': 'Crear conexión',
          '연결 문제 해결·직접 등록': 'Solución de problemas y registro manual',
          '연결이 안 될 때 등록을 복구하거나, 목록에 없는 AI를 직접 추가합니다.':
              'Repara un registro que no conecta o agrega una IA que no está en la lista.',
          '다른 AI 직접 연결': 'Conectar otra IA manualmente',
          '목록에 없는 AI 앱은 연결을 만든 뒤 표시되는 실행 파일과 인자를 그 앱의 MCP 설정에 등록하세요. 연결 ID는 비밀이 아닙니다.':
              'Para una app de IA que no está en la lista, crea una conexión y registra el programa y los argumentos que se muestran en la configuración de MCP de esa app. El ID de conexión no es secreto.',
          'AI에 관리자·무제한 명령 실행·파일·화면·클립보드·메모리 접근 권한을 주거나 OS가 탈취되면 Tamberlyn 밖의 접근을 막을 수 없습니다. 침해가 의심되면 연결을 끄고 비밀을 교체하세요.': 'Si una IA tiene permisos de administrador, comandos sin restricciones o acceso a archivos, la pantalla, el portapapeles o la memoria, o si el propio sistema está comprometido, Tamberlyn no puede impedir el acceso fuera de él. Si sospechas una intrusión, desconecta y cambia tus secretos.',
          '등록 ID': 'ID de registro',
          '최근 요청': 'Última solicitud',
          '새 데이터에 자동으로 AI 접근 허용':
              'Permitir acceso de IA a los datos nuevos automáticamente',
          '모든 데이터에 AI 접근을 허용할까요?': '¿Permitir el acceso de IA a todos los datos?',
          '이 금고의 모든 데이터에 AI 접근을 켭니다. 이름과 설명이 연결된 AI에게 보이며, 값을 쓰려면 여전히 작업 승인이 필요합니다. 켠 뒤에 원하지 않는 데이터만 하나씩 다시 끄면 됩니다.':
              'Activa el acceso de IA para todos los datos de esta bóveda. Los nombres y las descripciones serán visibles para la IA conectada; usar un valor seguirá requiriendo una aprobación. Después, desactívalo solo en los datos que no quieras compartir.',
          '모두 허용': 'Permitir todo',
          '모든 데이터의 AI 접근을 끌까요?': '¿Desactivar el acceso de IA de todos los datos?',
          '이 금고의 모든 데이터에서 AI 접근을 끕니다. 이후 AI는 이름도 볼 수 없습니다. 이미 전달된 값은 회수되지 않습니다.':
              'Desactiva el acceso de IA para todos los datos de esta bóveda. La IA ya no verá ni los nombres. Los valores ya entregados no se recuperan.',
          '모두 해제': 'Desactivar todo',
          '데이터 {count}개에 AI 접근을 허용했습니다.':
              'Se permitió el acceso de IA para {count} datos.',
          '데이터 {count}개의 AI 접근을 껐습니다.':
              'Se desactivó el acceso de IA para {count} datos.',
          'AI가 사용할 수 있는 데이터: {count}개': 'Datos que la IA puede usar: {count}',

          // native sentences of the AI commands
          '등록했습니다. Claude Code의 새 대화에서 tamberlyn 도구가 보입니다.':
              'Registrado. Las herramientas de tamberlyn aparecen en una conversación nueva de Claude Code.',
          '등록했습니다. Claude 앱을 완전히 종료했다가 다시 열면 새 대화에서 tamberlyn 도구가 보입니다.':
              'Registrado. Cierra por completo la app de Claude y vuelve a abrirla; las herramientas de tamberlyn aparecen en una conversación nueva.',
          'Codex에 등록했습니다. 새 대화에서 사용할 수 있습니다. 일반 Chat은 ChatGPT 연결에서 설정하세요.':
              'Registrado en Codex. Se puede usar en una conversación nueva. Para los chats normales, configura la conexión con ChatGPT.',
          '실행기를 사용할 수 없습니다': 'El ejecutor no está disponible',
          '승인 목록을 열지 못했습니다': 'No se pudo abrir la lista de aprobaciones',
          '승인 요청이 이미 끝났거나 만료되었습니다':
              'La solicitud de aprobación ya terminó o venció',
          '승인 요청을 확인하지 못했습니다': 'No se pudo comprobar la solicitud de aprobación',
          '승인 요청이 손상되었습니다': 'La solicitud de aprobación está dañada',
          '승인을 저장하지 못했습니다': 'No se pudo guardar la aprobación',
          'AI 연결을 확인하세요': 'Revisa la conexión de IA',
          'AI 연결의 입력 범위를 확인하세요': 'Revisa los datos de entrada de la conexión de IA',
          'AI 연결 보안 저장소를 사용할 수 없습니다':
              'El almacenamiento seguro de la conexión de IA no está disponible',
          'AI 연결 저장에 실패했습니다': 'No se pudo guardar la conexión de IA',
          'AI 연결 보안 저장소를 확인하세요':
              'Revisa el almacenamiento seguro de la conexión de IA',
          'AI 연결 정리에 실패했습니다': 'No se pudo limpiar la conexión de IA',
          'AI 권한은 회수했습니다. 이 PC의 AI 앱 등록과 보안 저장소 정리를 확인하세요.':
              'Se revocó el acceso de IA. Revisa los registros de apps de IA y el almacenamiento seguro de esta PC.',
          'AI 호스트 종류를 확인하세요': 'Revisa el tipo de host de IA',
          'AI 호스트 위치를 확인하세요': 'Revisa la ubicación del host de IA',
          'AI 연결 프로그램 경로를 표시할 수 없습니다':
              'No se puede mostrar la ruta del conector de IA',
          '이 정보에 작업을 허용할 수 없습니다':
              'No se puede permitir esa operación para este elemento',
          '승인 개수 상한에 도달했습니다': 'Se alcanzó el límite de aprobaciones',
          '아직 사용할 수 없는 명령입니다: ': 'Este comando aún no está disponible: ',
          '한 레코드의 정보가 120개를 넘게 되어 금고를 합치지 못했습니다':
              'No se pudieron combinar las bóvedas: un registro tendría más de 120 elementos',
          '폴더나 레코드가 금고 규칙에 맞지 않게 되어 금고를 합치지 못했습니다':
              'No se pudieron combinar las bóvedas: una carpeta o un registro no cumpliría las reglas de la bóveda',
          '정보 이름이나 값이 금고 규칙에 맞지 않게 되어 금고를 합치지 못했습니다':
              'No se pudieron combinar las bóvedas: el nombre o el valor de un elemento no cumpliría las reglas de la bóveda',
          '같은 정보가 두 곳에 들어가게 되어 금고를 합치지 못했습니다':
              'No se pudieron combinar las bóvedas: el mismo elemento estaría en dos lugares',
          '관리 번호가 겹치는 정보가 생겨 금고를 합치지 못했습니다':
              'No se pudieron combinar las bóvedas: dos elementos compartirían el mismo número de gestión',
        });
