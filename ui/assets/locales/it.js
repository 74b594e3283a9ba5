// Italian. Keys are the Korean source texts.
export default Object.freeze({
  // frame and transport
  '다시 시도': 'Riprova',
  '업데이트 중…': 'Aggiornamento in corso…',
  '저장한 정보는 그대로 유지됩니다.': 'I dati salvati restano invariati.',
  '데이터 목록을 불러오지 못했습니다': 'Impossibile caricare i tuoi dati',
  '취소': 'Annulla',
  '비밀번호 보기': 'Mostra password',
  '입력값이 유효하지 않습니다: ': 'Input non valido: ',
  '입력값이 유효하지 않습니다': 'Input non valido',
  '요청을 안전하게 처리하지 못했습니다.': 'Impossibile gestire la richiesta in modo sicuro.',
  '앱 창 밖에서는 명령을 보낼 수 없습니다.':
      'I comandi possono essere inviati solo dalla finestra dell’app.',
  '한국어': '한국어',

  // native sentences
  '앱을 종료하고 있습니다': 'L’app si sta chiudendo',
  '금고 상태를 안전하게 가져오지 못했습니다':
      'Impossibile leggere lo stato della cassaforte in modo sicuro',
  '운영체제가 잠겨 금고를 잠갔습니다':
      'La cassaforte è stata bloccata perché il sistema è stato bloccato',
  '인증 또는 금고 무결성 검증에 실패했습니다':
      'L’autenticazione o la verifica di integrità della cassaforte non è riuscita',
  '입력 시도가 반복되어 잠시 대기해야 합니다': 'Troppi tentativi. Attendi un momento',
  '감사 체인이 손상되었습니다': 'La catena di controllo è danneggiata',
  '잠금 상태 보안 저널이 손상되었습니다':
      'Il registro di sicurezza dello stato bloccato è danneggiato',
  '운영체제 보안 저장소에서 저널 키를 열 수 없습니다':
      'Impossibile aprire la chiave del registro dall’archivio sicuro del sistema',
  '금고가 잠겨 있습니다': 'La cassaforte è bloccata',
  '요청한 정보를 찾을 수 없습니다': 'L’elemento richiesto non è stato trovato',
  '같은 이름의 정보가 여러 개입니다': 'Più elementi hanno lo stesso nome',
  '이 정보는 AI 접근이 꺼져 있습니다': 'L’accesso IA è disattivato per questo elemento',
  '지원하지 않거나 손상된 금고 형식입니다':
      'Il formato della cassaforte non è supportato o è danneggiato',
  'KDF 매개변수가 허용 범위를 벗어났습니다':
      'I parametri di derivazione della chiave sono fuori dall’intervallo consentito',
  '금고 경로가 안전하지 않습니다': 'Il percorso della cassaforte non è sicuro',
  '금고가 다른 프로세스에서 사용 중입니다': 'La cassaforte è in uso da parte di un altro processo',
  '운영체제 보안 저장소를 사용할 수 없어 금고를 열 수 없습니다':
      'Impossibile aprire la cassaforte perché l’archivio sicuro del sistema non è disponibile',
  '이 기기에 금고 검증 기록이 없습니다. 원본 파일을 보존하고 새 PC나 빈 저장소에서 ‘백업 파일로 금고 가져오기’를 사용하세요. 백업 당시 마스터 비밀번호가 필요합니다':
      'Su questo dispositivo non c’è alcun record di verifica della cassaforte. Conserva il file originale e usa ‘Importa una cassaforte da un file di backup’ su un nuovo PC o in un archivio vuoto. Ti servirà la password principale valida al momento del backup',
  '금고 rollback 또는 보안 anchor 불일치를 감지했습니다':
      'Rilevato un ripristino all’indietro della cassaforte o una discordanza dell’ancora di sicurezza',
  '암호화 백업 복구 검증에 실패했습니다':
      'La verifica del backup cifrato per il ripristino non è riuscita',
  '보안 재설정 저장에 실패해 이전 금고가 유지됩니다. 이전 비밀번호로 여세요. 변경 전 백업은 vault/backups에 보존됩니다':
      'Il salvataggio del ripristino di sicurezza non è riuscito, quindi resta la cassaforte precedente. Aprila con la password precedente. Il backup creato prima della modifica è conservato in vault/backups',
  '새 금고 파일은 확인했지만 보안 재설정이 완료되지 않았습니다. 새 비밀번호로 다시 열어 이전 신원 회수를 완료하세요. 금고와 vault/backups의 변경 전 백업을 삭제하지 마세요':
      'Il nuovo file della cassaforte è stato verificato, ma il ripristino di sicurezza non è completo. Riaprila con la nuova password per completare la revoca dell’identità precedente. Non eliminare la cassaforte né il backup creato prima della modifica in vault/backups',
  '보안 재설정 저장 결과를 확인할 수 없습니다. 금고와 vault/backups의 변경 전 백업을 삭제하지 마세요. 저장 장치를 확인한 뒤 앱을 다시 실행하고 새 비밀번호, 이전 비밀번호 순서로 확인하세요':
      'Impossibile confermare l’esito del salvataggio del ripristino di sicurezza. Non eliminare la cassaforte né il backup creato prima della modifica in vault/backups. Controlla il dispositivo di archiviazione, riavvia l’app e prova prima la nuova password, poi quella precedente',
  '저장 공간 오류': 'Errore di archiviazione',
  '직렬화 형식 오류': 'Errore di serializzazione',
  '암호 연산 오류': 'Errore di un’operazione crittografica',
  '금고가 이미 초기화되었습니다': 'Esiste già una cassaforte',
  '금고 이름은 1~200바이트여야 합니다': 'Il nome della cassaforte deve essere di 1–200 byte',
  '마스터 비밀번호는 10자 이상이어야 합니다':
      'La password principale deve avere almeno 10 caratteri',
  '마스터 비밀번호가 너무 깁니다': 'La password principale è troppo lunga',
  '같은 문자나 짧은 패턴을 반복한 비밀번호는 사용할 수 없습니다':
      'Non puoi usare una password che ripete un carattere o uno schema breve',
  '연속 숫자나 키보드 배열 대신 고유한 암호문구를 입력하세요':
      'Usa una passphrase tutta tua invece di sequenze di cifre o di tasti',
  '올바른 문자로 비밀번호를 입력하세요': 'Inserisci la password con caratteri validi',
  '흔히 쓰이는 비밀번호입니다. 다른 고유한 암호문구를 입력하세요':
      'Questa password è molto comune. Inserisci un’altra passphrase tutta tua',
  '폴더를 찾을 수 없습니다': 'Cartella non trovata',
  '레코드 이름을 확인하세요': 'Controlla il nome del record',
  '정보 개수를 확인하세요': 'Controlla il numero di elementi',
  '중복된 정보가 있습니다': 'Ci sono elementi duplicati',
  '정보를 찾을 수 없습니다': 'Elemento non trovato',
  '정보가 변경되었습니다. 다시 확인하세요': 'L’elemento è cambiato. Controllalo di nuovo',
  '정보 값 크기가 유효하지 않습니다': 'La dimensione del valore non è valida',
  '정보 이름 또는 설명이 유효하지 않습니다': 'Il nome o la descrizione non è valido',
  '숫자 정보는 숫자만 넣을 수 있습니다': 'Un elemento numerico può contenere solo cifre',
  '날짜 정보는 YYYY-MM-DD 형식이어야 합니다': 'Un elemento data deve essere nel formato YYYY-MM-DD',
  '데이터를 확인하세요': 'Controlla i dati',
  '검색 요청 범위가 유효하지 않습니다': 'L’intervallo della ricerca non è valido',
  '검색이 변경되었습니다. 다시 입력해 주세요': 'La ricerca è cambiata. Digitala di nuovo',
  '백업 파일명이 유효하지 않습니다': 'Il nome del file di backup non è valido',
  '레코드별 이미지 상한을 초과했습니다': 'Troppe immagini per un record',
  '이미지 크기는 10MiB 이하여야 합니다.': 'Un’immagine deve essere di 10 MiB o meno.',
  '파일 내용을 읽지 못했습니다': 'Impossibile leggere il contenuto del file',
  '이미지 파일은 1바이트~10MiB여야 합니다': 'Un file immagine deve essere tra 1 byte e 10 MiB',
  '이미지 형식을 판별하지 못했습니다': 'Impossibile determinare il formato dell’immagine',
  '지원하지 않는 이미지 형식입니다': 'Questo formato di immagine non è supportato',
  '파일 내용과 선언된 이미지 형식이 다릅니다':
      'Il contenuto del file non corrisponde al formato di immagine dichiarato',
  '이미지 크기 헤더가 유효하지 않습니다':
      'L’intestazione delle dimensioni dell’immagine non è valida',
  '이미지 크기 계산이 범위를 벗어났습니다':
      'Il calcolo delle dimensioni dell’immagine è fuori intervallo',
  '이미지 크기가 허용 범위를 벗어났습니다':
      'Le dimensioni dell’immagine sono fuori dall’intervallo consentito',
  '이미지 디코딩이 보안 상한 내에서 완료되지 않았습니다':
      'Impossibile decodificare l’immagine entro i limiti di sicurezza',
  '이미지 헤더와 디코딩 크기가 다릅니다':
      'Le dimensioni decodificate dell’immagine differiscono dall’intestazione',
  '디코딩된 이미지가 메모리 상한을 초과했습니다':
      'L’immagine decodificata supera il limite di memoria',
  '이미지 이름이 유효하지 않습니다': 'Il nome dell’immagine non è valido',

  // sorting and kinds
  '기본': 'Predefinito',
  '최신순': 'Più recenti',
  '과거순': 'Meno recenti',
  '자주 쓰는 순': 'Più usati',
  '덜 쓰는 순': 'Meno usati',
  '이름순': 'Nome (A–Z)',
  '역이름순': 'Nome (Z–A)',
  '비밀번호': 'Password',
  'API 키': 'Chiave API',
  '숫자': 'Numero',
  '날짜': 'Data',
  '텍스트': 'Testo',

  // templates
  '사업자 기본 정보': 'Dati aziendali di base',
  '세금계산서·입점 서류·고객 안내에 반복해서 쓰는 사업자 정보입니다.':
      'I dati aziendali che usi di continuo per fatture, documenti per marketplace e comunicazioni ai clienti.',
  '사업자명': 'Ragione sociale',
  '사업자 등록번호': 'Numero di registrazione dell’impresa',
  '대표자명': 'Rappresentante legale',
  '사업장 주소': 'Indirizzo della sede',
  '고객 지원 이메일': 'E-mail dell’assistenza',
  '고객 지원 전화': 'Telefono dell’assistenza',
  '세금 식별번호': 'Codice fiscale',
  '해당하는 경우 입력하세요.': 'Inseriscilo se applicabile.',
  '네이버 스마트스토어': 'Naver Smart Store',
  '스마트스토어 운영에 필요한 계정과 스토어 정보입니다.':
      'L’account e i dati del negozio per gestire uno Smart Store.',
  '판매자 ID': 'ID venditore',
  '스토어 주소': 'URL del negozio',
  '정산 계좌': 'Conto per gli accrediti',
  '은행·계좌번호·예금주': 'Banca, numero di conto, intestatario',
  '쿠팡 Wing': 'Coupang Wing',
  '쿠팡 판매자센터 로그인과 업체 정보입니다.':
      'Le credenziali e i dati aziendali del centro venditori Coupang.',
  'Wing 로그인 ID': 'ID di accesso Wing',
  '업체 코드': 'Codice fornitore',
  '판매 페이지 주소': 'URL della pagina di vendita',
  'Amazon 판매 계정의 로그인과 식별 정보입니다.':
      'Le credenziali e gli identificativi di un account venditore Amazon.',
  '계정 이메일': 'E-mail dell’account',
  'Apple 개발자 계정과 팀 식별 정보입니다.':
      'Un account sviluppatore Apple e gli identificativi del team.',
  '앱별 비밀번호': 'Password specifica per app',
  '자동화 도구용 app-specific password': 'Password specifica per app per strumenti di automazione',
  'Google Play 개발자 계정 정보입니다.': 'Un account sviluppatore Google Play.',
  '개발자 ID': 'ID sviluppatore',
  '결제 API (Dodo Payments)': 'API di pagamento (Dodo Payments)',
  'Dodo Payments 키를 보관하는 템플릿입니다. 현재 Dodo용 AI 실행 작업은 지원하지 않습니다.':
      'Un modello per conservare le chiavi di Dodo Payments. Le esecuzioni IA per Dodo non sono ancora supportate.',
  'Dodo Payments 서버용 비밀 키. 보관용이며 현재 AI 실행 작업은 지원하지 않습니다.':
      'Chiave segreta server di Dodo Payments. Solo da conservare; le esecuzioni IA non sono ancora supportate.',
  '웹훅 서명의 로컬 HMAC 검증용이라 창구로 쓸 수 없고 사람이 복사해 넣습니다.':
      'Serve a verificare localmente le firme dei webhook con HMAC, quindi non può essere usata tramite l’app; una persona la copia a mano.',
  '일반 로그인': 'Accesso',
  '웹사이트·서비스 하나의 로그인 정보입니다.': 'Le credenziali di un sito web o di un servizio.',
  '사이트': 'Sito',
  '주소 또는 서비스 이름': 'Indirizzo o nome del servizio',
  '아이디': 'Nome utente',
  '잘못된 템플릿 키: ': 'Chiave di modello non valida: ',
  '중복 템플릿 키: ': 'Chiave di modello duplicata: ',
  '템플릿 이름 오류: ': 'Errore nel nome del modello: ',
  '필드 개수 오류: ': 'Errore nel numero di campi: ',
  '필드 이름 오류: ': 'Errore nel nome del campo: ',
  '중복 필드 이름: ': 'Nome di campo duplicato: ',
  '필드 설명 오류: ': 'Errore nella descrizione del campo: ',

  // editors
  '값 보기': 'Mostra valore',
  'AI 접근': 'Accesso IA',
  '예: 사업자등록번호, Dodo API 키': 'Es.: partita IVA, chiave API Dodo',
  '저장': 'Salva',
  '“{name}” 데이터를 저장했습니다.': '“{name}” salvato.',
  '이름': 'Nome',
  '값': 'Valore',
  '설명 (선택)': 'Descrizione (facoltativa)',
  '폴더': 'Cartelle',
  '데이터 추가': 'Aggiungi dato',
  '데이터 제거': 'Rimuovi dato',
  '예: Dodo Payments, 쿠팡 판매자': 'Es.: Dodo Payments, venditore Coupang',
  '데이터 {count}개': 'Dati: {count}',
  '데이터': 'Dati',
  '“{name}” 그룹을 저장했습니다.': 'Gruppo “{name}” salvato.',
  '그룹 이름': 'Nome del gruppo',
  '＋ 데이터 추가': '＋ Aggiungi dato',
  '새 그룹': 'Nuovo gruppo',
  '이 템플릿으로 그룹 만들기': 'Crea un gruppo da questo modello',
  '템플릿': 'Modelli',
  '닫기': 'Chiudi',

  // create and unlock
  '10자 이상의 기억할 수 있는 암호문구':
      'Una passphrase facile da ricordare di almeno 10 caratteri',
  '한 번 더 입력': 'Inseriscila di nuovo',
  '암호화 금고 만들기': 'Crea cassaforte cifrata',
  'Wi-Fi로 금고 가져오기': 'Importa una cassaforte tramite Wi-Fi',
  '백업 파일로 금고 가져오기': 'Importa una cassaforte da un file di backup',
  '비밀번호가 일치하지 않습니다.': 'Le password non coincidono.',
  '마스터 비밀번호': 'Password principale',
  '비밀번호 확인': 'Conferma password',
  'Tamberlyn 시작하기': 'Inizia a usare Tamberlyn',
  '마스터 비밀번호는 금고를 열고 보관한 정보를 꺼내 쓸 때 필요하며, 잊어버리면 복구할 수 없으니 주의하세요.':
      'La password principale serve per aprire la cassaforte e usare ciò che contiene. Se la dimentichi non può essere recuperata, quindi fai attenzione.',
  '다른 PC에서 쓰던 금고나 저장해 둔 백업 파일이 있나요? 보관했던 정보를 이 컴퓨터로 가져오세요. 그 기기를 켤 수 있으면 코드 하나로 바로 불러올 수도 있습니다.':
      'Hai una cassaforte usata su un altro PC o un file di backup salvato? Porta ciò che conservavi su questo computer. Se puoi accendere quel dispositivo, basta un solo codice per trasferire tutto direttamente.',
  '비밀번호 입력': 'Inserisci la password',
  '금고 열기': 'Apri cassaforte',
  '반복 입력으로 잠시 대기 중입니다. {seconds}초 후 다시 시도하세요.':
      'Troppi tentativi. Riprova tra {seconds} secondi.',
  '불러오는 중…': 'Caricamento…',
  '금고가 잠겨 있어요': 'La cassaforte è bloccata',
  '마스터 비밀번호는 이 기기 밖으로 전송되지 않습니다.':
      'La password principale non lascia mai questo dispositivo.',
  '백업에서 복구': 'Ripristina da un backup',

  // fields
  '동영상 파일': 'File video',
  '오디오 파일': 'File audio',
  '{format} 이미지': 'Immagine {format}',
  '이미지': 'Immagine',
  '(비어 있음)': '(vuoto)',
  '동영상': 'Video',
  '오디오': 'Audio',
  '“{name}” 정보에 AI 접근을 허용했습니다.': 'Accesso IA consentito per “{name}”.',
  '“{name}” 정보의 AI 접근을 껐습니다.': 'Accesso IA disattivato per “{name}”.',
  '비밀 아님': 'Non segreto',
  '10초 동안 보기': 'Mostra per 10 secondi',
  '재생': 'Riproduci',
  '비밀 아님 · 이미지 보기': 'Non segreto · Visualizza immagine',
  '이미지 보기': 'Visualizza immagine',
  '{name} 클립보드에 복사': 'Copia {name} negli appunti',
  '이미지를 클립보드에 복사했습니다.': 'Immagine copiata negli appunti.',
  '클립보드에 복사했습니다.': 'Copiato negli appunti.',
  '파일 저장': 'Salva file',
  '이미지 저장': 'Salva immagine',
  '“{name}”을(를) 비밀이 아닌 설정값으로 표시합니다. 이 금고에 연결된 모든 AI가 실제 값을 그대로 읽을 수 있게 됩니다. 앞으로 연결할 AI도 포함됩니다.':
      '“{name}” verrà contrassegnato come impostazione non segreta. Tutte le IA collegate a questa cassaforte potranno leggere il valore reale così com’è, comprese quelle che collegherai in futuro.',
  '값이 AI 서비스(Anthropic·OpenAI 등)로 전송되어 대화·결과물에 포함될 수 있습니다. 포트 번호·공개 URL처럼 비밀이 아닌 값에만 쓰세요.':
      'Il valore può essere inviato a servizi di IA (Anthropic, OpenAI e altri) e finire in conversazioni e risultati. Usalo solo per valori non segreti, come numeri di porta o URL pubblici.',
  '이미 AI에 전달된 값은 나중에 이 설정을 꺼도 회수되지 않습니다.':
      'Un valore già passato a un’IA non viene recuperato anche se in seguito disattivi questa impostazione.',
  '비밀 아님을 켠 상태로 저장하면 바뀐 값도 공개됩니다.':
      'Con “Non segreto” attivo, anche un valore modificato viene condiviso al salvataggio.',
  '이해했으며 비밀 아님으로 표시': 'Ho capito, contrassegna come non segreto',
  '비밀 아님으로 표시했습니다. AI가 이 값을 그대로 읽습니다.':
      'Contrassegnato come non segreto. Le IA leggono questo valore così com’è.',
  '비밀 아님 표시를 껐습니다. 이미 전달된 값은 회수되지 않습니다.':
      '“Non segreto” è disattivato. I valori già passati non vengono recuperati.',
  '삭제': 'Elimina',
  '데이터를 삭제할까요?': 'Eliminare questo dato?',
  '“{name}” 데이터와 값이 삭제되며 되돌릴 수 없습니다.':
      '“{name}” e il suo valore verranno eliminati. L’operazione non può essere annullata.',
  '데이터 삭제': 'Elimina dato',
  '편집': 'Modifica',

  // settings frame
  '일반': 'Generale',
  '접근 기록': 'Registro accessi',
  '보안': 'Sicurezza',
  '백업': 'Backup',
  '사용법': 'Come si usa',
  '언어': 'Lingua',
  '언어를 저장했습니다.': 'Lingua salvata.',
  '설정': 'Impostazioni',

  // shell, folders and records
  '여기에 놓으면 폴더 삭제': 'Rilascia qui per eliminare la cartella',
  '내 데이터 검색': 'Cerca nei miei dati',
  '전체 보기': 'Tutti gli elementi',
  '폴더 추가 및 관리': 'Aggiungi e gestisci cartelle',
  '금고 잠그기': 'Blocca cassaforte',
  '금고 잠그기 (Ctrl/⌘ + L)': 'Blocca cassaforte (Ctrl/⌘ + L)',
  '끌어서 순서 바꾸기': 'Trascina per riordinare',
  '폴더는 하나 이상 있어야 합니다.': 'Deve esserci almeno una cartella.',
  '“{name}” 폴더를 삭제할까요?': 'Eliminare la cartella “{name}”?',
  '이 폴더는 비어 있습니다.': 'Questa cartella è vuota.',
  '이 폴더에는 그룹·데이터 {count}개(데이터 {fields}개)가 있습니다. 데이터까지 지우면 값은 되돌릴 수 없습니다. 폴더만 지우면 안의 내용은 첫 번째 폴더로 옮겨져 그대로 남습니다.':
      'Gruppi e dati in questa cartella: {count} (dati: {fields}). Se elimini anche i dati, i valori non potranno essere recuperati. Se elimini solo la cartella, il contenuto viene spostato nella prima cartella e resta invariato.',
  '폴더 삭제': 'Elimina cartella',
  '폴더만 삭제 (내용은 남김)': 'Elimina solo la cartella (mantieni il contenuto)',
  '폴더와 내용 모두 삭제': 'Elimina la cartella e il contenuto',
  '“{name}” 폴더와 내용을 삭제했습니다.': 'Cartella “{name}” e relativo contenuto eliminati.',
  '“{name}” 폴더를 삭제했습니다. 내용은 첫 번째 폴더로 옮겼습니다.':
      'Cartella “{name}” eliminata. Il contenuto è stato spostato nella prima cartella.',
  '아직 폴더가 없습니다.': 'Ancora nessuna cartella.',
  '폴더 이름': 'Nome della cartella',
  '새 폴더 이름 (예: 사업자 정보, API 키)':
      'Nome della nuova cartella (es.: dati aziendali, chiavi API)',
  '추가': 'Aggiungi',
  '정렬': 'Ordina',
  '이 폴더는 비어 있습니다': 'Questa cartella è vuota',
  '첫 데이터를 넣으세요': 'Aggiungi il tuo primo dato',
  '사업자등록번호, 스토어 계정, 결제 API 키처럼 다시 쓸 값을 이름과 함께 넣어 두세요.':
      'Salva con un nome i valori che riutilizzi, come partite IVA, account dei negozi o chiavi API di pagamento.',
  '관련 데이터는 그룹으로 묶을 수 있습니다.': 'I dati correlati possono essere raggruppati.',
  '템플릿에서 고르기': 'Scegli dai modelli',
  '더 보기': 'Mostra altro',
  '접기': 'Comprimi',
  '펼치기': 'Espandi',

  // search
  '이름·설명·초성으로 검색': 'Cerca per nome, descrizione o consonanti iniziali',
  '값 내용도 검색': 'Cerca anche nei valori',
  '값 내용에서 일치': 'Corrispondenza nel valore',
  '검색하지 못했습니다. 다시 입력해 주세요.': 'Ricerca non riuscita. Digitala di nuovo.',
  '{count}개 검색 결과': 'Risultati: {count}',
  '검색 결과가 없습니다': 'Nessun risultato',
  '검색 중…': 'Ricerca in corso…',
  '맨 위로': 'In cima',
  '맨 아래로': 'In fondo',

  // AI screens and the approval dialog
  '거부': 'Nega',
  '이번만': 'Solo questa volta',
  '24시간': '24 ore',
  '7일': '7 giorni',
  '30일': '30 giorni',
  '항상': 'Sempre',
  '헤더 {name}': 'Intestazione {name}',
  '본문': 'Corpo',
  '(없음)': '(nessuno)',
  '쓰기 요청입니다. 이 서비스에 값이 저장되면 AI가 다른 경로로 읽어 값을 되찾을 수 있습니다. 값이 인증 자리에만 쓰이는지 확인하세요.':
      'È una richiesta di scrittura. Se il servizio salva il valore, l’IA potrebbe rileggerlo per un’altra via. Verifica che il valore venga usato solo per l’autenticazione.',
  '값이 인증 헤더가 아니라 본문·URL에 들어갑니다. 이 서비스가 그 값을 저장하거나 되돌려 줄 수 있는지 확인하세요.':
      'Il valore finisce nel corpo o nell’URL, non in un’intestazione di autenticazione. Verifica se questo servizio potrebbe salvarlo o restituirlo.',
  '{client}이(가) “{record} / {field}” 데이터를 {host}에 보내려고 합니다.':
      '{client} vuole inviare “{record} / {field}” a {host}.',
  '보낼 곳': 'Destinazioni',
  '이번 요청': 'Questa richiesta',
  '값 자리': 'Posizione del valore',
  '허용하면 Tamberlyn가 이 서비스에 직접 요청을 보내고 값을 헤더·본문·URL의 표시된 자리에만 넣습니다. AI는 값을 받지 않고 값은 AI의 코드에도 닿지 않습니다. 같은 서비스의 다른 경로·메서드는 다시 묻지 않고, 다른 서비스는 다시 묻습니다. ‘이번만’은 이번 요청 한 번만 허용합니다.':
      'Se lo consenti, Tamberlyn invia direttamente la richiesta a questo servizio e inserisce il valore solo nei punti indicati di intestazioni, corpo o URL. L’IA non riceve mai il valore e il valore non raggiunge mai il codice dell’IA. Per altri percorsi e metodi dello stesso servizio non verrà chiesto di nuovo; per altri servizi sì. ‘Solo questa volta’ consente solo questa richiesta.',
  '이전에 승인한 실행 파일의 내용이 바뀌었습니다. 확인한 뒤 다시 승인하세요.':
      'Il programma che avevi approvato è cambiato. Controllalo prima di approvarlo di nuovo.',
  '이 프로그램은 인자로 받은 코드를 실행하는 인터프리터·셸입니다. 인자는 다시 묻지 않으므로 기간 승인은 이 프로그램으로 무엇이든 실행하게 허용하는 것과 같습니다. 서버 비밀은 프록시 운반체나 대신 보내기로 쓰게 하세요.':
      'Questo programma è un interprete o una shell che esegue il codice ricevuto negli argomenti. Gli argomenti non vengono richiesti di nuovo, quindi un’approvazione a tempo gli permette di eseguire qualsiasi cosa. Fai usare i segreti del server tramite il trasporto via proxy o l’invio per tuo conto.',
  '프록시는 값을 프로세스에 직접 주지 않습니다. 다만 이 프로그램이 허용된 서비스에 값을 저장한 뒤 다른 경로로 읽으면 값을 알아낼 수 있습니다. 신뢰하는 프로그램에만 허용하세요.':
      'Il proxy non dà mai il valore al processo. Ma se questo programma salva il valore presso un servizio consentito e lo rilegge per un’altra via, può scoprirlo. Consenti solo programmi di cui ti fidi.',
  'SSH agent: 키 원문은 프로세스에 가지 않지만, 이 프로그램은 실행 중 어느 서버에든 이 키로 서명받을 수 있습니다.':
      'Agente SSH: la chiave in sé non raggiunge mai il processo, ma durante l’esecuzione questo programma può far firmare qualsiasi cosa con questa chiave per qualsiasi server.',
  '실행 파일': 'Programma',
  '서명': 'Firma',
  '서명 없음': 'Non firmato',
  '작업 폴더': 'Cartella di lavoro',
  '환경 변수': 'Variabile d’ambiente',
  '함께 쓰는 데이터': 'Usati insieme',
  '이번 인자': 'Argomenti di questa volta',
  '{client}이(가) “{record} / {field}” 데이터를 {tool}에 쓰려고 합니다.':
      '{client} vuole usare “{record} / {field}” con {tool}.',
  '허용하면 Tamberlyn가 이 실행 파일을 직접 띄우고 값을 위에 적힌 방식으로만 넣습니다. AI는 값을 받지 않습니다. 인자는 실행마다 AI가 바꿀 수 있고, 실행 파일·폴더·변수 이름·운반체·host가 바뀌면 다시 묻습니다. ‘이번만’은 이번 인자로 한 번만 허용합니다.':
      'Se lo consenti, Tamberlyn avvia direttamente questo programma e passa il valore solo nel modo indicato sopra. L’IA non riceve mai il valore. L’IA può cambiare gli argomenti a ogni esecuzione; un cambio di programma, cartella, nome di variabile, trasporto o host viene richiesto di nuovo. ‘Solo questa volta’ consente un’esecuzione con questi argomenti.',
  '임시 파일 경로': 'percorso del file temporaneo',
  '프록시: {hosts}에만 값 주입, 프로세스는 가짜 토큰만 받음':
      'proxy: il valore viene inserito solo per {hosts}; il processo riceve un token sostitutivo',
  'SSH agent: 키는 Tamberlyn 안에서만 서명':
      'Agente SSH: la chiave firma solo all’interno di Tamberlyn',
  '실행에 넣기 · {tool}': 'Passa all’esecuzione · {tool}',
  '대신 보내기 · {host}': 'Invia per tuo conto · {host}',
  '승인됨': 'Approvato',
  '일시 중지 · AI 접근 꺼짐': 'In pausa · accesso IA disattivato',
  '비활성 · 다시 승인해야 합니다': 'Inattivo · serve una nuova approvazione',
  '한 번만 허용': 'Consentito una volta',
  '만료': 'Scade',
  '자동 승인': 'Approvazione automatica',
  '시간 초과': 'Tempo scaduto',
  '성공': 'Riuscito',
  '실패 (종료 코드 {code})': 'Non riuscito (codice di uscita {code})',
  'AI에게 전달됨': 'Inviato all’IA',
  '값이 출력되어 AI에게 보류': 'Trattenuto dall’IA: è stato stampato un valore',
  '(출력 없음)': '(nessun output)',
  'ChatGPT 연결 상태를 확인하지 못했습니다': 'Impossibile verificare la connessione a ChatGPT',
  '연결 안 됨': 'Non connesso',
  'PC 연결됨': 'Connesso a questo PC',
  'OpenAI 연결 확인 중…': 'Verifica della connessione a OpenAI…',
  '연결 중지됨': 'Connessione interrotta',
  '“{field}” 사용을 허용했습니다. AI가 같은 요청을 다시 보내면 실행됩니다.':
      'Uso di “{field}” consentito. Verrà eseguito quando l’IA invierà di nuovo la stessa richiesta.',
  'AI 사용 요청을 거부했습니다.': 'La richiesta dell’IA è stata negata.',
  'AI 사용 승인': 'Approva l’uso da parte dell’IA',
  'Claude의 Code 탭(로컬)에서는 /mcp로 연결을, /tmbl로 사용 안내를 확인하세요. Chat 탭에서는 + → 커넥터를 여세요.':
      'Nella scheda Code di Claude (locale), verifica la connessione con /mcp e le istruzioni con /tmbl. Nella scheda Chat, apri + → Connettori.',
  '연결을 켠 뒤 AI의 새 대화에서 ‘Tamberlyn 데이터 이름을 확인해 줘’라고 요청하세요.':
      'Dopo la connessione, chiedi all’IA in una nuova conversazione: ‘Controlla i nomi dei miei dati in Tamberlyn’.',
  '{name} 사용 안내': 'Come usare {name}',
  '연결됨': 'Connesso',
  '설치되지 않음': 'Non installato',
  '{name} 연결 ({place})': 'Connetti {name} ({place})',
  '연결 중…': 'Connessione…',
  '해제 중…': 'Disconnessione…',
  '찾는 중…': 'Ricerca…',
  '다시 찾기': 'Cerca di nuovo',
  '내 컴퓨터에서 AI 찾기': 'Trova le app di IA su questo computer',
  '아직 연결할 AI를 찾지 못했습니다. AI 앱을 설치한 뒤 다시 찾기를 누르세요.':
      'Non è stata ancora trovata nessuna app di IA da connettere. Installane una, poi premi Cerca di nuovo.',
  '모두 연결': 'Connetti tutto',
  '내 컴퓨터의 AI': 'IA su questo computer',
  '앱과 웹에서 이 PC의 금고를 사용합니다.': 'Usa la cassaforte di questo PC dall’app e dal web.',
  '연결하기': 'Connetti',
  '30초 안에 연결을 확인하지 못했습니다. 연결 프로그램은 계속 실행될 수 있습니다. 터널 ID·실행용 키의 Read/Use 권한과 인터넷 연결을 확인한 뒤 ‘상태 새로고침’을 누르거나 연결을 해제하세요.':
      'Impossibile confermare la connessione entro 30 secondi. Il connettore potrebbe restare in esecuzione. Controlla l’ID del tunnel, i permessi Read/Use della chiave di runtime e la connessione a internet, poi premi ‘Aggiorna stato’ o disconnetti.',
  '확인 중…': 'Verifica…',
  '다시 연결': 'Riconnetti',
  'ChatGPT 요청 확인됨': 'Richieste di ChatGPT ricevute',
  'ChatGPT에서 Tamberlyn를 선택해 상태 확인을 요청하세요.':
      'In ChatGPT, scegli Tamberlyn e chiedigli di verificare lo stato.',
  '연결용 API 키 저장됨': 'Chiave API di connessione salvata',
  '연결용 API 키가 필요합니다': 'Serve una chiave API di connessione',
  '연결 해제': 'Disconnetti',
  'ChatGPT 연결을 해제할까요?': 'Disconnettere ChatGPT?',
  '연결 관리': 'Gestisci connessione',
  '금고를 잠그면 연결이 멈추고, 열면 자동으로 다시 연결됩니다.':
      'Bloccare la cassaforte interrompe la connessione; sbloccarla la ripristina automaticamente.',
  '연결 정보 변경': 'Modifica dati di connessione',
  '상태 새로고침': 'Aggiorna stato',
  'ChatGPT 열기': 'Apri ChatGPT',
  '1. OpenAI에서 준비': '1. Prepara su OpenAI',
  '2. 이 PC에 연결': '2. Connetti questo PC',
  '3. ChatGPT에 추가': '3. Aggiungi a ChatGPT',
  '터널 ID': 'ID del tunnel',
  '새 키 입력': 'Inserisci una nuova chiave',
  '연결용 API 키': 'Chiave API di connessione',
  '공식 연결 프로그램을 준비하는 중입니다. 잠시 기다려 주세요.':
      'Preparazione del connettore ufficiale. Attendi.',
  'OpenAI Platform에서 터널을 만들고 ChatGPT 워크스페이스와 연결하세요. 터널 ID와 그 터널을 사용할 수 있는 런타임 API 키를 준비하세요.':
      'Crea un tunnel su OpenAI Platform e collegalo al tuo workspace ChatGPT. Tieni pronti l’ID del tunnel e una chiave API di runtime autorizzata a usarlo.',
  'OpenAI 터널 설정 열기': 'Apri le impostazioni dei tunnel OpenAI',
  '런타임 API 키': 'Chiave API di runtime',
  '다음': 'Avanti',
  '변경하고 연결': 'Modifica e connetti',
  '설치하고 연결': 'Installa e connetti',
  '기존 키는 저장되어 있습니다. 변경할 때만 새 키를 입력하세요.':
      'La chiave attuale è salvata. Inserisci una nuova chiave solo per cambiarla.',
  'OpenAI에서 발급한 터널 연결용 키를 입력하세요. AI 대화에 보내지 마세요.':
      'Inserisci la chiave del tunnel rilasciata da OpenAI. Non incollarla mai in una conversazione con un’IA.',
  'ChatGPT의 개발자 모드를 켜고 Plugins에서 연결을 추가하세요. Connection → Tunnel에서 같은 터널을 고른 뒤 새 일반 Chat에서 도구를 선택하세요. 앱과 웹에서 같은 계정을 사용하세요.':
      'Attiva la modalità sviluppatore di ChatGPT e aggiungi una connessione in Plugins. Scegli lo stesso tunnel in Connection → Tunnel, poi seleziona lo strumento in una nuova Chat normale. Usa lo stesso account nell’app e sul web.',
  '완료': 'Fine',
  'ChatGPT 연결 설정': 'Configura ChatGPT',
  '허용 해제': 'Revoca',
  '파일 읽기': 'Lettura file',
  '파일 수정': 'Modifica file',
  '명령 실행': 'Esecuzione comandi',
  '프로젝트 허용': 'Consenti un progetto',
  '프로젝트': 'Progetti',
  '기본은 꺼짐입니다. 허용한 AI가 선택한 폴더의 파일을 읽고, 선택에 따라 수정하거나 명령을 실행합니다. 파일 내용과 실행 로그는 AI 서비스로 전달됩니다. 잠금·연결 해제·앱 종료 시 권한이 해제되고 실행 중인 명령도 끝납니다.': 'Disattivato per impostazione predefinita. L’IA che consenti legge i file della cartella scelta e, se lo indichi, li modifica o esegue comandi. Il contenuto dei file e i log di esecuzione vanno al servizio di IA. Blocco, disconnessione o chiusura dell’app revocano l’accesso e terminano i comandi in corso.',
  '연결 이름': 'Nome della connessione',
  '동의하고 폴더 선택': 'Accetta e scegli una cartella',
  '선택한 AI가 이 폴더의 파일을 읽습니다. 파일 내용과 실행 결과는 AI 서비스로 전송됩니다.':
      'L’IA scelta legge i file di questa cartella. Il contenuto dei file e i risultati vengono inviati al servizio di IA.',
  '명령 실행을 켜면 AI가 내 권한으로 프로그램을 실행해 다른 폴더와 인터넷에도 접근할 수 있습니다. 금고의 비밀값은 자동으로 제공하지 않습니다.':
      'Con i comandi attivi, l’IA esegue programmi con i tuoi permessi e può accedere ad altre cartelle e a internet. I valori segreti della cassaforte non vengono forniti automaticamente.',
  '승인 대기 {count}건': '{count} in attesa di approvazione',
  '승인 카드 열기': 'Apri la scheda di approvazione',
  '모든 요청 자동 승인': 'Approva automaticamente tutte le richieste',
  '자동 승인을 켰습니다. AI 접근이 켜진 데이터의 요청은 묻지 않고 허용됩니다.':
      'Approvazione automatica attivata. Le richieste per dati con accesso IA vengono consentite senza chiedere.',
  '자동 승인을 껐습니다. 자동으로 만들어진 승인을 모두 회수했습니다.':
      'Approvazione automatica disattivata. Tutte le approvazioni create automaticamente sono state revocate.',
  'AI 접근이 켜진 데이터의 요청을 묻지 않고 허용합니다.':
      'Consente senza chiedere le richieste per dati con accesso IA.',
  '켜기': 'Attiva',
  '켜면 ‘AI 접근’이 켜진 데이터에 대한 AI의 사용 요청을 승인 카드 없이 바로 허용합니다. 값을 어느 서비스에 보내고 어느 프로그램에 넣을지는 AI가 정합니다.':
      'Se attiva, le richieste dell’IA per dati con ‘Accesso IA’ vengono consentite subito, senza scheda di approvazione. È l’IA a decidere a quale servizio inviare il valore e quale programma lo riceve.',
  '신뢰하는 AI와 작업에서만 쓰고, 필요한 동안만 켜 두세요. 환경 변수·임시 파일로 실행에 넣으면 그 프로그램은 값을 그대로 받습니다.':
      'Usala solo con IA e attività di cui ti fidi, e solo per il tempo necessario. Un programma che riceve il valore tramite una variabile d’ambiente o un file temporaneo lo riceve così com’è.',
  '프록시·대신 보내기에서도, 허용한 서비스에 값을 저장하면 AI가 다른 경로로 다시 읽을 수 있습니다. 신뢰하는 프로그램과 요청만 허용하세요.':
      'Anche con il proxy o l’invio per tuo conto, un valore salvato presso un servizio consentito può essere riletto dall’IA per un’altra via. Consenti solo programmi e richieste di cui ti fidi.',
  '전달된 값은 되돌릴 수 없습니다. 이 설정을 켠 동안 일어나는 일의 책임은 사용자에게 있으며, Tamberlyn는 그로 인한 손해에 책임지지 않습니다.':
      'Un valore già passato non può essere recuperato. Sei responsabile di ciò che accade mentre questa impostazione è attiva; Tamberlyn non risponde dei danni che ne derivano.',
  '자동 승인은 승인 목록에 ‘자동 승인’으로 표시되고, 이 설정을 끄면 모두 회수됩니다.':
      'Le approvazioni automatiche compaiono nell’elenco come ‘Approvazione automatica’ e vengono tutte revocate quando disattivi questa impostazione.',
  '이해했고 동의합니다.': 'Ho capito e accetto.',
  '승인 목록을 불러오지 못했습니다. 잠금을 풀었는지 확인하고 다시 여세요.':
      'Impossibile caricare le approvazioni. Verifica che la cassaforte sia sbloccata e riapri.',
  '아직 승인이 없습니다. AI가 데이터를 처음 쓰려 할 때 승인 카드가 뜹니다.':
      'Ancora nessuna approvazione. Quando un’IA vuole usare i tuoi dati per la prima volta, compare una scheda di approvazione.',
  '승인 회수': 'Revoca approvazione',
  '승인': 'Approvazioni',
  '최근 실행 {count}건': '{count} esecuzioni recenti',
  'AI가 요청한 작업의 실행 결과입니다. 비밀값이 출력된 경우, 여기서는 값을 가려 보여주고 AI에는 해당 로그 전체를 보내지 않습니다.':
      'Risultati delle esecuzioni richieste dall’IA. Se è stato stampato un segreto, qui viene mascherato e l’intero log non viene inviato all’IA.',
  '다른 연결이 없습니다.': 'Non ci sono altre connessioni.',
  '현재 금고 외의 Tamberlyn 연결': 'Connessioni Tamberlyn esterne a questa cassaforte',
  '다른 금고에서 쓰는 등록일 수 있습니다. 선택한 AI 앱의 등록만 제거하며 금고와 승인, 저장된 키는 지우지 않습니다.':
      'Potrebbero essere registrazioni usate da un’altra cassaforte. Viene rimossa solo la registrazione dell’app di IA scelta; casseforti, approvazioni e chiavi salvate restano.',
  '등록 제거': 'Rimuovi registrazione',
  '다른 연결 확인': 'Controlla altre connessioni',
  'AI 연결 복구': 'Ripara connessione IA',
  '이 금고에 없는 연결 요청': 'Richieste da connessioni non presenti in questa cassaforte',
  '이전 등록이거나 다른 금고의 연결일 수 있습니다. 현재 연결의 등록 ID를 AI 앱에서 선택하세요. 재연결만으로 권한이 생기지 않습니다.':
      'Potrebbero essere vecchie registrazioni o connessioni di un’altra cassaforte. Scegli nell’app di IA l’ID di registrazione della connessione attuale. Riconnettersi da solo non concede nulla.',
  '예: 다른 AI 앱': 'Es.: un’altra app di IA',
  '연결 만들기': 'Crea connessione',
  '연결 문제 해결·직접 등록': 'Risoluzione dei problemi e registrazione manuale',
  '연결이 안 될 때 등록을 복구하거나, 목록에 없는 AI를 직접 추가합니다.':
      'Ripara una registrazione che non si connette o aggiungi un’IA non presente nell’elenco.',
  '다른 AI 직접 연결': 'Connetti manualmente un’altra IA',
  '목록에 없는 AI 앱은 연결을 만든 뒤 표시되는 실행 파일과 인자를 그 앱의 MCP 설정에 등록하세요. 연결 ID는 비밀이 아닙니다.':
      'Per un’app di IA non presente nell’elenco, crea una connessione e registra il programma e gli argomenti mostrati nelle impostazioni MCP di quell’app. L’ID di connessione non è segreto.',
  'AI에 관리자·무제한 명령 실행·파일·화면·클립보드·메모리 접근 권한을 주거나 OS가 탈취되면 Tamberlyn 밖의 접근을 막을 수 없습니다. 침해가 의심되면 연결을 끄고 비밀을 교체하세요.':
      'Se un’IA ha diritti di amministratore, esecuzione di comandi senza limiti o accesso a file, schermo, appunti o memoria, o se il sistema stesso è compromesso, Tamberlyn non può impedire l’accesso al di fuori di sé. Se sospetti una violazione, disconnetti e sostituisci i tuoi segreti.',
  '등록 ID': 'ID di registrazione',
  '최근 요청': 'Ultima richiesta',
  '새 데이터에 자동으로 AI 접근 허용': 'Consenti automaticamente l’accesso IA ai nuovi dati',
  '모든 데이터에 AI 접근을 허용할까요?': 'Consentire l’accesso IA a tutti i dati?',
  '이 금고의 모든 데이터에 AI 접근을 켭니다. 이름과 설명이 연결된 AI에게 보이며, 값을 쓰려면 여전히 작업 승인이 필요합니다. 켠 뒤에 원하지 않는 데이터만 하나씩 다시 끄면 됩니다.':
      'Attiva l’accesso IA per tutti i dati di questa cassaforte. Nomi e descrizioni diventano visibili all’IA connessa; per usare un valore serve comunque un’approvazione. In seguito, disattivalo solo per i dati che non vuoi condividere.',
  '모두 허용': 'Consenti tutto',
  '모든 데이터의 AI 접근을 끌까요?': 'Disattivare l’accesso IA per tutti i dati?',
  '이 금고의 모든 데이터에서 AI 접근을 끕니다. 이후 AI는 이름도 볼 수 없습니다. 이미 전달된 값은 회수되지 않습니다.':
      'Disattiva l’accesso IA per tutti i dati di questa cassaforte. L’IA non vedrà più nemmeno i nomi. I valori già passati non vengono recuperati.',
  '모두 해제': 'Disattiva tutto',
  '데이터 {count}개에 AI 접근을 허용했습니다.': 'Accesso IA consentito per {count} dati.',
  '데이터 {count}개의 AI 접근을 껐습니다.': 'Accesso IA disattivato per {count} dati.',
  'AI가 사용할 수 있는 데이터: {count}개': 'Dati utilizzabili dall’IA: {count}',

  // native sentences of the AI commands
  '등록했습니다. Claude Code의 새 대화에서 tamberlyn 도구가 보입니다.':
      'Registrato. Gli strumenti tamberlyn compaiono in una nuova conversazione di Claude Code.',
  '등록했습니다. Claude 앱을 완전히 종료했다가 다시 열면 새 대화에서 tamberlyn 도구가 보입니다.':
      'Registrato. Chiudi completamente l’app Claude e riaprila; gli strumenti tamberlyn compaiono in una nuova conversazione.',
  'Codex에 등록했습니다. 새 대화에서 사용할 수 있습니다. 일반 Chat은 ChatGPT 연결에서 설정하세요.':
      'Registrato in Codex. Puoi usarlo in una nuova conversazione. Per le Chat normali, configura la connessione a ChatGPT.',
  '실행기를 사용할 수 없습니다': 'L’esecutore non è disponibile',
  '승인 목록을 열지 못했습니다': 'Impossibile aprire l’elenco delle approvazioni',
  '승인 요청이 이미 끝났거나 만료되었습니다':
      'La richiesta di approvazione è già terminata o scaduta',
  '승인 요청을 확인하지 못했습니다': 'Impossibile verificare la richiesta di approvazione',
  '승인 요청이 손상되었습니다': 'La richiesta di approvazione è danneggiata',
  '승인을 저장하지 못했습니다': 'Impossibile salvare l’approvazione',
  'AI 연결을 확인하세요': 'Controlla la connessione IA',
  'AI 연결의 입력 범위를 확인하세요': 'Controlla i dati inseriti per la connessione IA',
  'AI 연결 보안 저장소를 사용할 수 없습니다':
      'L’archivio sicuro della connessione IA non è disponibile',
  'AI 연결 저장에 실패했습니다': 'Impossibile salvare la connessione IA',
  'AI 연결 보안 저장소를 확인하세요': 'Controlla l’archivio sicuro della connessione IA',
  'AI 연결 정리에 실패했습니다': 'Impossibile ripulire la connessione IA',
  'AI 권한은 회수했습니다. 이 PC의 AI 앱 등록과 보안 저장소 정리를 확인하세요.':
      'L’accesso IA è stato revocato. Controlla le registrazioni delle app di IA e l’archivio sicuro su questo PC.',
  'AI 호스트 종류를 확인하세요': 'Controlla il tipo di host IA',
  'AI 호스트 위치를 확인하세요': 'Controlla la posizione dell’host IA',
  'AI 연결 프로그램 경로를 표시할 수 없습니다':
      'Impossibile mostrare il percorso del connettore IA',
  '이 정보에 작업을 허용할 수 없습니다':
      'Questa operazione non può essere consentita per questo elemento',
  '승인 개수 상한에 도달했습니다': 'È stato raggiunto il numero massimo di approvazioni',
  '아직 사용할 수 없는 명령입니다: ': 'Questo comando non è ancora disponibile: ',
  '한 레코드의 정보가 120개를 넘게 되어 금고를 합치지 못했습니다':
      'Impossibile unire le casseforti: un record conterrebbe più di 120 elementi',
  '폴더나 레코드가 금고 규칙에 맞지 않게 되어 금고를 합치지 못했습니다':
      'Impossibile unire le casseforti: una cartella o un record violerebbe le regole della cassaforte',
  '정보 이름이나 값이 금고 규칙에 맞지 않게 되어 금고를 합치지 못했습니다':
      'Impossibile unire le casseforti: il nome o il valore di un elemento violerebbe le regole della cassaforte',
  '같은 정보가 두 곳에 들어가게 되어 금고를 합치지 못했습니다':
      'Impossibile unire le casseforti: lo stesso elemento si troverebbe in due posti',
  '관리 번호가 겹치는 정보가 생겨 금고를 합치지 못했습니다':
      'Impossibile unire le casseforti: due elementi avrebbero lo stesso numero di gestione',
});
