// English. Keys are the Korean source texts.
export default Object.freeze({
  // frame and transport
  '다시 시도': 'Try again',
  '업데이트 중…': 'Updating…',
  '저장한 정보는 그대로 유지됩니다.': 'Your saved data stays as it is.',
  '데이터 목록을 불러오지 못했습니다': 'Could not load your data',
  '취소': 'Cancel',
  '비밀번호 보기': 'Show password',
  '입력값이 유효하지 않습니다: ': 'Invalid input: ',
  '입력값이 유효하지 않습니다': 'Invalid input',
  '요청을 안전하게 처리하지 못했습니다.': 'The request could not be handled safely.',
  '앱 창 밖에서는 명령을 보낼 수 없습니다.': 'Commands can only be sent from the app window.',
  '한국어': '한국어',

  // native sentences
  '앱을 종료하고 있습니다': 'The app is quitting',
  '금고 상태를 안전하게 가져오지 못했습니다': 'Could not read the vault state safely',
  '운영체제가 잠겨 금고를 잠갔습니다': 'The vault was locked because the system was locked',
  '인증 또는 금고 무결성 검증에 실패했습니다': 'Authentication or the vault integrity check failed',
  '입력 시도가 반복되어 잠시 대기해야 합니다': 'Too many attempts. Please wait a moment',
  '감사 체인이 손상되었습니다': 'The audit chain is damaged',
  '잠금 상태 보안 저널이 손상되었습니다': 'The locked-state security journal is damaged',
  '운영체제 보안 저장소에서 저널 키를 열 수 없습니다':
      'The journal key cannot be opened from the system\'s secure storage',
  '금고가 잠겨 있습니다': 'The vault is locked',
  '요청한 정보를 찾을 수 없습니다': 'The requested item could not be found',
  '같은 이름의 정보가 여러 개입니다': 'Several items have the same name',
  '이 정보는 AI 접근이 꺼져 있습니다': 'AI access is off for this item',
  '지원하지 않거나 손상된 금고 형식입니다': 'The vault format is unsupported or damaged',
  'KDF 매개변수가 허용 범위를 벗어났습니다': 'The key derivation parameters are out of range',
  '금고 경로가 안전하지 않습니다': 'The vault path is not safe',
  '금고가 다른 프로세스에서 사용 중입니다': 'The vault is in use by another process',
  '운영체제 보안 저장소를 사용할 수 없어 금고를 열 수 없습니다':
      'The vault cannot be opened because the system\'s secure storage is unavailable',
  '이 기기에 금고 검증 기록이 없습니다. 원본 파일을 보존하고 새 PC나 빈 저장소에서 ‘백업 파일로 금고 가져오기’를 사용하세요. 백업 당시 마스터 비밀번호가 필요합니다':
      'This device has no verification record for the vault. Keep the original file and use ‘Import a vault from a backup file’ on a new PC or an empty storage. You will need the master password from the time of the backup',
  '금고 rollback 또는 보안 anchor 불일치를 감지했습니다':
      'A vault rollback or a security anchor mismatch was detected',
  '암호화 백업 복구 검증에 실패했습니다': 'Verifying the encrypted backup for restore failed',
  '보안 재설정 저장에 실패해 이전 금고가 유지됩니다. 이전 비밀번호로 여세요. 변경 전 백업은 vault/backups에 보존됩니다':
      'Saving the security reset failed, so the previous vault is kept. Open it with the previous password. The backup made before the change is kept in vault/backups',
  '새 금고 파일은 확인했지만 보안 재설정이 완료되지 않았습니다. 새 비밀번호로 다시 열어 이전 신원 회수를 완료하세요. 금고와 vault/backups의 변경 전 백업을 삭제하지 마세요':
      'The new vault file was verified, but the security reset is not complete. Open it again with the new password to finish revoking the previous identity. Do not delete the vault or the backup made before the change in vault/backups',
  '보안 재설정 저장 결과를 확인할 수 없습니다. 금고와 vault/backups의 변경 전 백업을 삭제하지 마세요. 저장 장치를 확인한 뒤 앱을 다시 실행하고 새 비밀번호, 이전 비밀번호 순서로 확인하세요':
      'The result of saving the security reset cannot be confirmed. Do not delete the vault or the backup made before the change in vault/backups. Check the storage device, restart the app, and try the new password first, then the previous one',
  '저장 공간 오류': 'Storage error',
  '직렬화 형식 오류': 'Serialization error',
  '암호 연산 오류': 'Cryptographic operation error',
  '금고가 이미 초기화되었습니다': 'A vault already exists',
  '금고 이름은 1~200바이트여야 합니다': 'The vault name must be 1 to 200 bytes',
  '마스터 비밀번호는 10자 이상이어야 합니다': 'The master password must be at least 10 characters',
  '마스터 비밀번호가 너무 깁니다': 'The master password is too long',
  '같은 문자나 짧은 패턴을 반복한 비밀번호는 사용할 수 없습니다':
      'A password that repeats one character or a short pattern cannot be used',
  '연속 숫자나 키보드 배열 대신 고유한 암호문구를 입력하세요':
      'Use a passphrase of your own instead of runs of digits or keyboard rows',
  '올바른 문자로 비밀번호를 입력하세요': 'Enter the password with valid characters',
  '흔히 쓰이는 비밀번호입니다. 다른 고유한 암호문구를 입력하세요':
      'This password is common. Enter a different passphrase of your own',
  '폴더를 찾을 수 없습니다': 'The folder could not be found',
  '레코드 이름을 확인하세요': 'Check the record name',
  '정보 개수를 확인하세요': 'Check the number of items',
  '중복된 정보가 있습니다': 'There are duplicate items',
  '정보를 찾을 수 없습니다': 'The item could not be found',
  '정보가 변경되었습니다. 다시 확인하세요': 'The item has changed. Please check it again',
  '정보 값 크기가 유효하지 않습니다': 'The value size is not valid',
  '정보 이름 또는 설명이 유효하지 않습니다': 'The name or description is not valid',
  '숫자 정보는 숫자만 넣을 수 있습니다': 'A number item can only hold digits',
  '날짜 정보는 YYYY-MM-DD 형식이어야 합니다': 'A date item must be in the form YYYY-MM-DD',
  '데이터를 확인하세요': 'Check the data',
  '검색 요청 범위가 유효하지 않습니다': 'The search request is out of range',
  '검색이 변경되었습니다. 다시 입력해 주세요': 'The search has changed. Please type it again',
  '백업 파일명이 유효하지 않습니다': 'The backup file name is not valid',
  '레코드별 이미지 상한을 초과했습니다': 'Too many images for one record',
  '이미지 크기는 10MiB 이하여야 합니다.': 'An image must be 10 MiB or smaller.',
  '파일 내용을 읽지 못했습니다': 'Could not read the file\'s content',
  '이미지 파일은 1바이트~10MiB여야 합니다': 'An image file must be between 1 byte and 10 MiB',
  '이미지 형식을 판별하지 못했습니다': 'Could not tell the image format',
  '지원하지 않는 이미지 형식입니다': 'This image format is not supported',
  '파일 내용과 선언된 이미지 형식이 다릅니다':
      'The file\'s content does not match its declared image format',
  '이미지 크기 헤더가 유효하지 않습니다': 'The image size header is not valid',
  '이미지 크기 계산이 범위를 벗어났습니다': 'The image size is out of range',
  '이미지 크기가 허용 범위를 벗어났습니다': 'The image dimensions are outside the allowed range',
  '이미지 디코딩이 보안 상한 내에서 완료되지 않았습니다':
      'The image could not be decoded within the safety limits',
  '이미지 헤더와 디코딩 크기가 다릅니다': 'The decoded image size differs from its header',
  '디코딩된 이미지가 메모리 상한을 초과했습니다': 'The decoded image exceeds the memory limit',
  '이미지 이름이 유효하지 않습니다': 'The image name is not valid',

  // sorting and kinds
  '기본': 'Default',
  '최신순': 'Newest first',
  '과거순': 'Oldest first',
  '자주 쓰는 순': 'Most used',
  '덜 쓰는 순': 'Least used',
  '이름순': 'Name (A–Z)',
  '역이름순': 'Name (Z–A)',
  '비밀번호': 'Password',
  'API 키': 'API key',
  '숫자': 'Number',
  '날짜': 'Date',
  '텍스트': 'Text',

  // templates
  '사업자 기본 정보': 'Business basics',
  '세금계산서·입점 서류·고객 안내에 반복해서 쓰는 사업자 정보입니다.':
      'Business details you use again and again for invoices, marketplace papers and customer notices.',
  '사업자명': 'Business name',
  '사업자 등록번호': 'Business registration number',
  '대표자명': 'Representative',
  '사업장 주소': 'Business address',
  '고객 지원 이메일': 'Support email',
  '고객 지원 전화': 'Support phone',
  '세금 식별번호': 'Tax ID',
  '해당하는 경우 입력하세요.': 'Enter it if it applies.',
  '네이버 스마트스토어': 'Naver Smart Store',
  '스마트스토어 운영에 필요한 계정과 스토어 정보입니다.':
      'The account and store details for running a Smart Store.',
  '판매자 ID': 'Seller ID',
  '스토어 주소': 'Store URL',
  '정산 계좌': 'Payout account',
  '은행·계좌번호·예금주': 'Bank, account number, holder',
  '쿠팡 Wing': 'Coupang Wing',
  '쿠팡 판매자센터 로그인과 업체 정보입니다.':
      'The login and company details of the Coupang seller center.',
  'Wing 로그인 ID': 'Wing login ID',
  '업체 코드': 'Vendor code',
  '판매 페이지 주소': 'Sales page URL',
  'Amazon 판매 계정의 로그인과 식별 정보입니다.':
      'The login and identifiers of an Amazon seller account.',
  '계정 이메일': 'Account email',
  'Apple 개발자 계정과 팀 식별 정보입니다.': 'An Apple developer account and its team identifiers.',
  '앱별 비밀번호': 'App-specific password',
  '자동화 도구용 app-specific password': 'App-specific password for automation tools',
  'Google Play 개발자 계정 정보입니다.': 'A Google Play developer account.',
  '개발자 ID': 'Developer ID',
  '결제 API (Dodo Payments)': 'Payments API (Dodo Payments)',
  'Dodo Payments 키를 보관하는 템플릿입니다. 현재 Dodo용 AI 실행 작업은 지원하지 않습니다.':
      'A template for keeping Dodo Payments keys. AI runs for Dodo are not supported yet.',
  'Dodo Payments 서버용 비밀 키. 보관용이며 현재 AI 실행 작업은 지원하지 않습니다.':
      'Dodo Payments server secret key. For safekeeping; AI runs are not supported yet.',
  '웹훅 서명의 로컬 HMAC 검증용이라 창구로 쓸 수 없고 사람이 복사해 넣습니다.':
      'Used to verify webhook signatures locally with HMAC, so it cannot be used through the app; a person copies it in.',
  '일반 로그인': 'Login',
  '웹사이트·서비스 하나의 로그인 정보입니다.': 'The login for one website or service.',
  '사이트': 'Site',
  '주소 또는 서비스 이름': 'Address or service name',
  '아이디': 'Username',
  '잘못된 템플릿 키: ': 'Invalid template key: ',
  '중복 템플릿 키: ': 'Duplicate template key: ',
  '템플릿 이름 오류: ': 'Template name error: ',
  '필드 개수 오류: ': 'Field count error: ',
  '필드 이름 오류: ': 'Field name error: ',
  '중복 필드 이름: ': 'Duplicate field name: ',
  '필드 설명 오류: ': 'Field description error: ',

  // editors
  '값 보기': 'Show value',
  'AI 접근': 'AI access',
  '예: 사업자등록번호, Dodo API 키': 'e.g. business number, Dodo API key',
  '저장': 'Save',
  '“{name}” 데이터를 저장했습니다.': 'Saved “{name}”.',
  '이름': 'Name',
  '값': 'Value',
  '설명 (선택)': 'Description (optional)',
  '폴더': 'Folders',
  '데이터 추가': 'Add data',
  '데이터 제거': 'Remove data',
  '예: Dodo Payments, 쿠팡 판매자': 'e.g. Dodo Payments, Coupang seller',
  '데이터 {count}개': 'Items: {count}',
  '데이터': 'Data',
  '“{name}” 그룹을 저장했습니다.': 'Saved the group “{name}”.',
  '그룹 이름': 'Group name',
  '＋ 데이터 추가': '＋ Add data',
  '새 그룹': 'New group',
  '이 템플릿으로 그룹 만들기': 'Create a group from this template',
  '템플릿': 'Templates',
  '닫기': 'Close',

  // create and unlock
  '10자 이상의 기억할 수 있는 암호문구': 'A memorable passphrase of 10 or more characters',
  '한 번 더 입력': 'Enter it once more',
  '암호화 금고 만들기': 'Create encrypted vault',
  'Wi-Fi로 금고 가져오기': 'Import a vault over Wi-Fi',
  '백업 파일로 금고 가져오기': 'Import a vault from a backup file',
  '비밀번호가 일치하지 않습니다.': 'The passwords do not match.',
  '마스터 비밀번호': 'Master password',
  '비밀번호 확인': 'Confirm password',
  'Tamberlyn 시작하기': 'Get started with Tamberlyn',
  '마스터 비밀번호는 금고를 열고 보관한 정보를 꺼내 쓸 때 필요하며, 잊어버리면 복구할 수 없으니 주의하세요.':
      'You need the master password to open the vault and use what it keeps. If you forget it, it cannot be recovered, so take care.',
  '다른 PC에서 쓰던 금고나 저장해 둔 백업 파일이 있나요? 보관했던 정보를 이 컴퓨터로 가져오세요. 그 기기를 켤 수 있으면 코드 하나로 바로 불러올 수도 있습니다.':
      'Do you have a vault from another PC or a saved backup file? Bring what you kept to this computer. If you can turn that device on, a single code brings it over directly.',
  '비밀번호 입력': 'Enter password',
  '금고 열기': 'Open vault',
  '반복 입력으로 잠시 대기 중입니다. {seconds}초 후 다시 시도하세요.':
      'Too many attempts. Try again in {seconds} seconds.',
  '불러오는 중…': 'Loading…',
  '금고가 잠겨 있어요': 'The vault is locked',
  '마스터 비밀번호는 이 기기 밖으로 전송되지 않습니다.':
      'The master password never leaves this device.',
  '백업에서 복구': 'Restore from a backup',

  // fields
  '동영상 파일': 'Video file',
  '오디오 파일': 'Audio file',
  '{format} 이미지': '{format} image',
  '이미지': 'Image',
  '(비어 있음)': '(empty)',
  '동영상': 'Video',
  '오디오': 'Audio',
  '“{name}” 정보에 AI 접근을 허용했습니다.': 'AI access allowed for “{name}”.',
  '“{name}” 정보의 AI 접근을 껐습니다.': 'AI access turned off for “{name}”.',
  '비밀 아님': 'Not secret',
  '10초 동안 보기': 'Show for 10 seconds',
  '재생': 'Play',
  '비밀 아님 · 이미지 보기': 'Not secret · View image',
  '이미지 보기': 'View image',
  '{name} 클립보드에 복사': 'Copy {name} to the clipboard',
  '이미지를 클립보드에 복사했습니다.': 'Copied the image to the clipboard.',
  '클립보드에 복사했습니다.': 'Copied to the clipboard.',
  '파일 저장': 'Save file',
  '이미지 저장': 'Save image',
  '“{name}”을(를) 비밀이 아닌 설정값으로 표시합니다. 이 금고에 연결된 모든 AI가 실제 값을 그대로 읽을 수 있게 됩니다. 앞으로 연결할 AI도 포함됩니다.':
      '“{name}” will be marked as a setting that is not secret. Every AI connected to this vault will be able to read the actual value, including AIs you connect later.',
  '값이 AI 서비스(Anthropic·OpenAI 등)로 전송되어 대화·결과물에 포함될 수 있습니다. 포트 번호·공개 URL처럼 비밀이 아닌 값에만 쓰세요.':
      'The value may be sent to AI services (Anthropic, OpenAI and others) and end up in conversations and results. Use this only for values that are not secret, such as port numbers or public URLs.',
  '이미 AI에 전달된 값은 나중에 이 설정을 꺼도 회수되지 않습니다.':
      'A value already given to an AI is not taken back when you turn this off later.',
  '비밀 아님을 켠 상태로 저장하면 바뀐 값도 공개됩니다.':
      'While “Not secret” is on, a changed value is shared too when you save it.',
  '이해했으며 비밀 아님으로 표시': 'I understand, mark as not secret',
  '비밀 아님으로 표시했습니다. AI가 이 값을 그대로 읽습니다.':
      'Marked as not secret. AIs read this value as it is.',
  '비밀 아님 표시를 껐습니다. 이미 전달된 값은 회수되지 않습니다.':
      '“Not secret” is off. Values already given are not taken back.',
  '삭제': 'Delete',
  '데이터를 삭제할까요?': 'Delete this data?',
  '“{name}” 데이터와 값이 삭제되며 되돌릴 수 없습니다.':
      '“{name}” and its value will be deleted. This cannot be undone.',
  '데이터 삭제': 'Delete data',
  '편집': 'Edit',

  // settings frame
  '일반': 'General',
  '접근 기록': 'Access log',
  '보안': 'Security',
  '백업': 'Backup',
  '사용법': 'How to use',
  '언어': 'Language',
  '언어를 저장했습니다.': 'Language saved.',
  '설정': 'Settings',

  // shell, folders and records
  '여기에 놓으면 폴더 삭제': 'Drop here to delete the folder',
  '내 데이터 검색': 'Search my data',
  '전체 보기': 'All items',
  '폴더 추가 및 관리': 'Add and manage folders',
  '금고 잠그기': 'Lock vault',
  '금고 잠그기 (Ctrl/⌘ + L)': 'Lock vault (Ctrl/⌘ + L)',
  '끌어서 순서 바꾸기': 'Drag to reorder',
  '폴더는 하나 이상 있어야 합니다.': 'There must be at least one folder.',
  '“{name}” 폴더를 삭제할까요?': 'Delete the folder “{name}”?',
  '이 폴더는 비어 있습니다.': 'This folder is empty.',
  '이 폴더에는 그룹·데이터 {count}개(데이터 {fields}개)가 있습니다. 데이터까지 지우면 값은 되돌릴 수 없습니다. 폴더만 지우면 안의 내용은 첫 번째 폴더로 옮겨져 그대로 남습니다.':
      'Groups and items in this folder: {count} (data items: {fields}). If you delete the data too, the values cannot be recovered. If you delete only the folder, its contents move to the first folder and stay as they are.',
  '폴더 삭제': 'Delete folder',
  '폴더만 삭제 (내용은 남김)': 'Delete only the folder (keep contents)',
  '폴더와 내용 모두 삭제': 'Delete the folder and its contents',
  '“{name}” 폴더와 내용을 삭제했습니다.': 'Deleted the folder “{name}” and its contents.',
  '“{name}” 폴더를 삭제했습니다. 내용은 첫 번째 폴더로 옮겼습니다.':
      'Deleted the folder “{name}”. Its contents moved to the first folder.',
  '아직 폴더가 없습니다.': 'No folders yet.',
  '폴더 이름': 'Folder name',
  '새 폴더 이름 (예: 사업자 정보, API 키)': 'New folder name (e.g. business info, API keys)',
  '추가': 'Add',
  '정렬': 'Sort',
  '이 폴더는 비어 있습니다': 'This folder is empty',
  '첫 데이터를 넣으세요': 'Add your first data',
  '사업자등록번호, 스토어 계정, 결제 API 키처럼 다시 쓸 값을 이름과 함께 넣어 두세요.':
      'Keep values you reuse, such as business numbers, store accounts or payment API keys, under a name.',
  '관련 데이터는 그룹으로 묶을 수 있습니다.': 'Related data can be grouped together.',
  '템플릿에서 고르기': 'Choose from templates',
  '더 보기': 'Show more',
  '접기': 'Collapse',
  '펼치기': 'Expand',

  // search
  '이름·설명·초성으로 검색': 'Search by name, description or initial consonants',
  '값 내용도 검색': 'Also search values',
  '값 내용에서 일치': 'Matched in the value',
  '검색하지 못했습니다. 다시 입력해 주세요.': 'The search failed. Please type it again.',
  '{count}개 검색 결과': 'Results: {count}',
  '검색 결과가 없습니다': 'No results',
  '검색 중…': 'Searching…',
  '맨 위로': 'To top',
  '맨 아래로': 'To bottom',

  // AI screens and the approval dialog
  '거부': 'Deny',
  '이번만': 'Just this once',
  '24시간': '24 hours',
  '7일': '7 days',
  '30일': '30 days',
  '항상': 'Always',
  '헤더 {name}': 'Header {name}',
  '본문': 'Body',
  '(없음)': '(none)',
  '쓰기 요청입니다. 이 서비스에 값이 저장되면 AI가 다른 경로로 읽어 값을 되찾을 수 있습니다. 값이 인증 자리에만 쓰이는지 확인하세요.':
      'This is a write request. If the service stores the value, the AI could read it back another way. Check that the value is used only for authentication.',
  '값이 인증 헤더가 아니라 본문·URL에 들어갑니다. 이 서비스가 그 값을 저장하거나 되돌려 줄 수 있는지 확인하세요.':
      'The value goes into the body or the URL, not an authentication header. Check whether this service could store it or send it back.',
  '{client}이(가) “{record} / {field}” 데이터를 {host}에 보내려고 합니다.':
      '{client} wants to send “{record} / {field}” to {host}.',
  '보낼 곳': 'Destinations',
  '이번 요청': 'This request',
  '값 자리': 'Where the value goes',
  '허용하면 Tamberlyn가 이 서비스에 직접 요청을 보내고 값을 헤더·본문·URL의 표시된 자리에만 넣습니다. AI는 값을 받지 않고 값은 AI의 코드에도 닿지 않습니다. 같은 서비스의 다른 경로·메서드는 다시 묻지 않고, 다른 서비스는 다시 묻습니다. ‘이번만’은 이번 요청 한 번만 허용합니다.':
      'If you allow it, Tamberlyn sends the request to this service itself and puts the value only in the places shown in the headers, body or URL. The AI never receives the value, and the value never reaches the AI\'s code. Other paths and methods of the same service are not asked again; other services are. ‘Just this once’ allows only this one request.',
  '이전에 승인한 실행 파일의 내용이 바뀌었습니다. 확인한 뒤 다시 승인하세요.':
      'The program you approved before has changed. Check it before approving again.',
  '이 프로그램은 인자로 받은 코드를 실행하는 인터프리터·셸입니다. 인자는 다시 묻지 않으므로 기간 승인은 이 프로그램으로 무엇이든 실행하게 허용하는 것과 같습니다. 서버 비밀은 프록시 운반체나 대신 보내기로 쓰게 하세요.': 'This program is an interpreter or shell that runs code given in its arguments. Arguments are not asked again, so a timed approval lets it run anything. Have server secrets used through the proxy carrier or by sending on your behalf.',
  '프록시는 값을 프로세스에 직접 주지 않습니다. 다만 이 프로그램이 허용된 서비스에 값을 저장한 뒤 다른 경로로 읽으면 값을 알아낼 수 있습니다. 신뢰하는 프로그램에만 허용하세요.':
      'The proxy never gives the value to the process. But if this program stores the value at an allowed service and reads it back another way, it can learn it. Allow only programs you trust.',
  'SSH agent: 키 원문은 프로세스에 가지 않지만, 이 프로그램은 실행 중 어느 서버에든 이 키로 서명받을 수 있습니다.':
      'SSH agent: the key itself never reaches the process, but while it runs this program can have anything signed with the key for any server.',
  '실행 파일': 'Program',
  '서명': 'Signature',
  '서명 없음': 'Not signed',
  '작업 폴더': 'Working folder',
  '환경 변수': 'Environment variable',
  '함께 쓰는 데이터': 'Also used',
  '이번 인자': 'Arguments this time',
  '{client}이(가) “{record} / {field}” 데이터를 {tool}에 쓰려고 합니다.':
      '{client} wants to use “{record} / {field}” with {tool}.',
  '허용하면 Tamberlyn가 이 실행 파일을 직접 띄우고 값을 위에 적힌 방식으로만 넣습니다. AI는 값을 받지 않습니다. 인자는 실행마다 AI가 바꿀 수 있고, 실행 파일·폴더·변수 이름·운반체·host가 바뀌면 다시 묻습니다. ‘이번만’은 이번 인자로 한 번만 허용합니다.':
      'If you allow it, Tamberlyn starts this program itself and passes the value only in the way shown above. The AI never receives the value. The AI may change the arguments on each run; a change of program, folder, variable name, carrier or host is asked again. ‘Just this once’ allows one run with these arguments.',
  '임시 파일 경로': 'temporary file path',
  '프록시: {hosts}에만 값 주입, 프로세스는 가짜 토큰만 받음':
      'proxy: the value is injected only for {hosts}; the process gets a stand-in token',
  'SSH agent: 키는 Tamberlyn 안에서만 서명': 'SSH agent: the key signs only inside Tamberlyn',
  '실행에 넣기 · {tool}': 'Run with · {tool}',
  '대신 보내기 · {host}': 'Send on your behalf · {host}',
  '승인됨': 'Approved',
  '일시 중지 · AI 접근 꺼짐': 'Paused · AI access off',
  '비활성 · 다시 승인해야 합니다': 'Inactive · needs a new approval',
  '한 번만 허용': 'Allowed once',
  '만료': 'Expires',
  '자동 승인': 'Automatic approval',
  '시간 초과': 'Timed out',
  '성공': 'Succeeded',
  '실패 (종료 코드 {code})': 'Failed (exit code {code})',
  'AI에게 전달됨': 'Sent to the AI',
  '값이 출력되어 AI에게 보류': 'Withheld from the AI: a value was printed',
  '(출력 없음)': '(no output)',
  'ChatGPT 연결 상태를 확인하지 못했습니다': 'Could not check the ChatGPT connection',
  '연결 안 됨': 'Not connected',
  'PC 연결됨': 'Connected to this PC',
  'OpenAI 연결 확인 중…': 'Checking the OpenAI connection…',
  '연결 중지됨': 'Connection stopped',
  '“{field}” 사용을 허용했습니다. AI가 같은 요청을 다시 보내면 실행됩니다.':
      'Use of “{field}” allowed. It goes through when the AI sends the same request again.',
  'AI 사용 요청을 거부했습니다.': 'The AI\'s request was denied.',
  'AI 사용 승인': 'Approve AI use',
  'Claude의 Code 탭(로컬)에서는 /mcp로 연결을, /tmbl로 사용 안내를 확인하세요. Chat 탭에서는 + → 커넥터를 여세요.':
      'In Claude\'s Code tab (local), check the connection with /mcp and the instructions with /tmbl. In the Chat tab, open + → Connectors.',
  '연결을 켠 뒤 AI의 새 대화에서 ‘Tamberlyn 데이터 이름을 확인해 줘’라고 요청하세요.':
      'After connecting, ask the AI in a new conversation: ‘Check my Tamberlyn data names’.',
  '{name} 사용 안내': 'Using {name}',
  '연결됨': 'Connected',
  '설치되지 않음': 'Not installed',
  '{name} 연결 ({place})': 'Connect {name} ({place})',
  '연결 중…': 'Connecting…',
  '해제 중…': 'Disconnecting…',
  '찾는 중…': 'Searching…',
  '다시 찾기': 'Search again',
  '내 컴퓨터에서 AI 찾기': 'Find AI apps on this computer',
  '아직 연결할 AI를 찾지 못했습니다. AI 앱을 설치한 뒤 다시 찾기를 누르세요.':
      'No AI app to connect was found yet. Install one, then press Search again.',
  '모두 연결': 'Connect all',
  '내 컴퓨터의 AI': 'AI on this computer',
  '앱과 웹에서 이 PC의 금고를 사용합니다.': 'Use this PC\'s vault from the app and the web.',
  '연결하기': 'Connect',
  '30초 안에 연결을 확인하지 못했습니다. 연결 프로그램은 계속 실행될 수 있습니다. 터널 ID·실행용 키의 Read/Use 권한과 인터넷 연결을 확인한 뒤 ‘상태 새로고침’을 누르거나 연결을 해제하세요.':
      'The connection could not be confirmed within 30 seconds. The connector may keep running. Check the tunnel ID, the Read/Use rights of the runtime key and the internet connection, then press ‘Refresh status’ or disconnect.',
  '확인 중…': 'Checking…',
  '다시 연결': 'Reconnect',
  'ChatGPT 요청 확인됨': 'ChatGPT requests received',
  'ChatGPT에서 Tamberlyn를 선택해 상태 확인을 요청하세요.':
      'In ChatGPT, choose Tamberlyn and ask it to check the status.',
  '연결용 API 키 저장됨': 'Connection API key saved',
  '연결용 API 키가 필요합니다': 'A connection API key is needed',
  '연결 해제': 'Disconnect',
  'ChatGPT 연결을 해제할까요?': 'Disconnect ChatGPT?',
  '연결 관리': 'Manage connection',
  '금고를 잠그면 연결이 멈추고, 열면 자동으로 다시 연결됩니다.':
      'Locking the vault stops the connection; unlocking it connects again.',
  '연결 정보 변경': 'Change connection details',
  '상태 새로고침': 'Refresh status',
  'ChatGPT 열기': 'Open ChatGPT',
  '1. OpenAI에서 준비': '1. Prepare at OpenAI',
  '2. 이 PC에 연결': '2. Connect this PC',
  '3. ChatGPT에 추가': '3. Add to ChatGPT',
  '터널 ID': 'Tunnel ID',
  '새 키 입력': 'Enter a new key',
  '연결용 API 키': 'Connection API key',
  '공식 연결 프로그램을 준비하는 중입니다. 잠시 기다려 주세요.':
      'Preparing the official connector. Please wait.',
  'OpenAI Platform에서 터널을 만들고 ChatGPT 워크스페이스와 연결하세요. 터널 ID와 그 터널을 사용할 수 있는 런타임 API 키를 준비하세요.':
      'Create a tunnel on the OpenAI Platform and link it to your ChatGPT workspace. Have the tunnel ID and a runtime API key that can use it ready.',
  'OpenAI 터널 설정 열기': 'Open OpenAI tunnel settings',
  '런타임 API 키': 'Runtime API key',
  '다음': 'Next',
  '변경하고 연결': 'Change and connect',
  '설치하고 연결': 'Install and connect',
  '기존 키는 저장되어 있습니다. 변경할 때만 새 키를 입력하세요.':
      'The current key is saved. Enter a new key only to change it.',
  'OpenAI에서 발급한 터널 연결용 키를 입력하세요. AI 대화에 보내지 마세요.':
      'Enter the tunnel key issued by OpenAI. Never paste it into an AI conversation.',
  'ChatGPT의 개발자 모드를 켜고 Plugins에서 연결을 추가하세요. Connection → Tunnel에서 같은 터널을 고른 뒤 새 일반 Chat에서 도구를 선택하세요. 앱과 웹에서 같은 계정을 사용하세요.':
      'Turn on ChatGPT\'s developer mode and add a connection under Plugins. Choose the same tunnel under Connection → Tunnel, then pick the tool in a new regular chat. Use the same account in the app and on the web.',
  '완료': 'Done',
  'ChatGPT 연결 설정': 'Set up ChatGPT',
  '허용 해제': 'Revoke',
  '파일 읽기': 'Read files',
  '파일 수정': 'Change files',
  '명령 실행': 'Run commands',
  '프로젝트 허용': 'Allow a project',
  '프로젝트': 'Projects',
  '기본은 꺼짐입니다. 허용한 AI가 선택한 폴더의 파일을 읽고, 선택에 따라 수정하거나 명령을 실행합니다. 파일 내용과 실행 로그는 AI 서비스로 전달됩니다. 잠금·연결 해제·앱 종료 시 권한이 해제되고 실행 중인 명령도 끝납니다.':
      'Off by default. The AI you allow reads the files of the folder you choose and, if you say so, changes them or runs commands. File contents and run logs go to the AI service. Locking, disconnecting or quitting revokes the access and ends running commands.',
  '연결 이름': 'Connection name',
  '동의하고 폴더 선택': 'Agree and choose a folder',
  '선택한 AI가 이 폴더의 파일을 읽습니다. 파일 내용과 실행 결과는 AI 서비스로 전송됩니다.':
      'The chosen AI reads the files of this folder. File contents and results are sent to the AI service.',
  '명령 실행을 켜면 AI가 내 권한으로 프로그램을 실행해 다른 폴더와 인터넷에도 접근할 수 있습니다. 금고의 비밀값은 자동으로 제공하지 않습니다.':
      'With commands on, the AI runs programs with your rights and can reach other folders and the internet. The vault\'s secret values are not provided automatically.',
  '승인 대기 {count}건': '{count} waiting for approval',
  '승인 카드 열기': 'Open the approval card',
  '모든 요청 자동 승인': 'Approve every request automatically',
  '자동 승인을 켰습니다. AI 접근이 켜진 데이터의 요청은 묻지 않고 허용됩니다.':
      'Automatic approval is on. Requests for data with AI access are allowed without asking.',
  '자동 승인을 껐습니다. 자동으로 만들어진 승인을 모두 회수했습니다.':
      'Automatic approval is off. Every approval it made was revoked.',
  'AI 접근이 켜진 데이터의 요청을 묻지 않고 허용합니다.':
      'Allows requests for data with AI access without asking.',
  '켜기': 'Turn on',
  '켜면 ‘AI 접근’이 켜진 데이터에 대한 AI의 사용 요청을 승인 카드 없이 바로 허용합니다. 값을 어느 서비스에 보내고 어느 프로그램에 넣을지는 AI가 정합니다.':
      'When on, AI requests for data with ‘AI access’ are allowed at once, without an approval card. The AI decides which service the value goes to and which program receives it.',
  '신뢰하는 AI와 작업에서만 쓰고, 필요한 동안만 켜 두세요. 환경 변수·임시 파일로 실행에 넣으면 그 프로그램은 값을 그대로 받습니다.':
      'Use it only with AI and work you trust, and only while needed. A program given the value through an environment variable or a temporary file receives it as it is.',
  '프록시·대신 보내기에서도, 허용한 서비스에 값을 저장하면 AI가 다른 경로로 다시 읽을 수 있습니다. 신뢰하는 프로그램과 요청만 허용하세요.': 'Even with the proxy or sending on your behalf, a value stored at an allowed service can be read back by the AI another way. Allow only programs and requests you trust.',
  '전달된 값은 되돌릴 수 없습니다. 이 설정을 켠 동안 일어나는 일의 책임은 사용자에게 있으며, Tamberlyn는 그로 인한 손해에 책임지지 않습니다.':
      'A value once passed on cannot be taken back. You are responsible for what happens while this is on; Tamberlyn is not liable for resulting damage.',
  '자동 승인은 승인 목록에 ‘자동 승인’으로 표시되고, 이 설정을 끄면 모두 회수됩니다.':
      'Automatic approvals are marked ‘Automatic approval’ in the list and are all revoked when this is turned off.',
  '이해했고 동의합니다.': 'I understand and agree.',
  '승인 목록을 불러오지 못했습니다. 잠금을 풀었는지 확인하고 다시 여세요.':
      'Could not load the approvals. Check that the vault is unlocked and open this again.',
  '아직 승인이 없습니다. AI가 데이터를 처음 쓰려 할 때 승인 카드가 뜹니다.':
      'No approvals yet. An approval card appears when an AI first wants to use your data.',
  '승인 회수': 'Revoke approval',
  '승인': 'Approvals',
  '최근 실행 {count}건': '{count} recent runs',
  'AI가 요청한 작업의 실행 결과입니다. 비밀값이 출력된 경우, 여기서는 값을 가려 보여주고 AI에는 해당 로그 전체를 보내지 않습니다.':
      'Results of runs the AI asked for. When a secret was printed, it is masked here and that whole log is withheld from the AI.',
  '다른 연결이 없습니다.': 'There are no other connections.',
  '현재 금고 외의 Tamberlyn 연결': 'Tamberlyn connections outside this vault',
  '다른 금고에서 쓰는 등록일 수 있습니다. 선택한 AI 앱의 등록만 제거하며 금고와 승인, 저장된 키는 지우지 않습니다.':
      'These may be registrations another vault uses. Only the chosen AI app\'s registration is removed; vaults, approvals and stored keys stay.',
  '등록 제거': 'Remove registration',
  '다른 연결 확인': 'Check other connections',
  'AI 연결 복구': 'Repair AI connection',
  '이 금고에 없는 연결 요청': 'Requests from connections not in this vault',
  '이전 등록이거나 다른 금고의 연결일 수 있습니다. 현재 연결의 등록 ID를 AI 앱에서 선택하세요. 재연결만으로 권한이 생기지 않습니다.':
      'These may be old registrations or another vault\'s connections. Choose the current connection\'s registration ID in the AI app. Reconnecting alone grants nothing.',
  '예: 다른 AI 앱': 'e.g. Another AI app',
  '연결 만들기': 'Create connection',
  '연결 문제 해결·직접 등록': 'Troubleshooting and manual registration',
  '연결이 안 될 때 등록을 복구하거나, 목록에 없는 AI를 직접 추가합니다.':
      'Repair a registration that does not connect, or add an AI that is not listed.',
  '다른 AI 직접 연결': 'Connect another AI by hand',
  '목록에 없는 AI 앱은 연결을 만든 뒤 표시되는 실행 파일과 인자를 그 앱의 MCP 설정에 등록하세요. 연결 ID는 비밀이 아닙니다.':
      'For an AI app that is not listed, create a connection and enter the program and arguments shown into that app\'s MCP settings. The connection ID is not a secret.',
  'AI에 관리자·무제한 명령 실행·파일·화면·클립보드·메모리 접근 권한을 주거나 OS가 탈취되면 Tamberlyn 밖의 접근을 막을 수 없습니다. 침해가 의심되면 연결을 끄고 비밀을 교체하세요.':
      'If an AI has administrator rights, unrestricted commands, or access to files, the screen, the clipboard or memory, or the system itself is compromised, Tamberlyn cannot stop access outside it. If you suspect a breach, disconnect and replace your secrets.',
  '등록 ID': 'Registration ID',
  '최근 요청': 'Latest request',
  '새 데이터에 자동으로 AI 접근 허용': 'Allow AI access for new data automatically',
  '모든 데이터에 AI 접근을 허용할까요?': 'Allow AI access for all data?',
  '이 금고의 모든 데이터에 AI 접근을 켭니다. 이름과 설명이 연결된 AI에게 보이며, 값을 쓰려면 여전히 작업 승인이 필요합니다. 켠 뒤에 원하지 않는 데이터만 하나씩 다시 끄면 됩니다.':
      'Turns AI access on for all data in this vault. Names and descriptions become visible to connected AI; using a value still needs an approval. Afterwards, turn it off again for the data you do not want shared.',
  '모두 허용': 'Allow all',
  '모든 데이터의 AI 접근을 끌까요?': 'Turn off AI access for all data?',
  '이 금고의 모든 데이터에서 AI 접근을 끕니다. 이후 AI는 이름도 볼 수 없습니다. 이미 전달된 값은 회수되지 않습니다.':
      'Turns AI access off for all data in this vault. AI will no longer see even the names. Values already passed on are not taken back.',
  '모두 해제': 'Turn all off',
  '데이터 {count}개에 AI 접근을 허용했습니다.': 'AI access allowed for {count} items.',
  '데이터 {count}개의 AI 접근을 껐습니다.': 'AI access turned off for {count} items.',
  'AI가 사용할 수 있는 데이터: {count}개': 'Data AI can use: {count}',

  // native sentences of the AI commands
  '등록했습니다. Claude Code의 새 대화에서 tamberlyn 도구가 보입니다.':
      'Registered. The tamberlyn tools appear in a new Claude Code conversation.',
  '등록했습니다. Claude 앱을 완전히 종료했다가 다시 열면 새 대화에서 tamberlyn 도구가 보입니다.':
      'Registered. Quit the Claude app completely and open it again; the tamberlyn tools appear in a new conversation.',
  'Codex에 등록했습니다. 새 대화에서 사용할 수 있습니다. 일반 Chat은 ChatGPT 연결에서 설정하세요.':
      'Registered in Codex. It can be used in a new conversation. For regular chats, set up the ChatGPT connection.',
  '실행기를 사용할 수 없습니다': 'The runner is not available',
  '승인 목록을 열지 못했습니다': 'Could not open the approval list',
  '승인 요청이 이미 끝났거나 만료되었습니다': 'The approval request has already ended or expired',
  '승인 요청을 확인하지 못했습니다': 'Could not check the approval request',
  '승인 요청이 손상되었습니다': 'The approval request is damaged',
  '승인을 저장하지 못했습니다': 'Could not save the approval',
  'AI 연결을 확인하세요': 'Check the AI connection',
  'AI 연결의 입력 범위를 확인하세요': 'Check the AI connection\'s input',
  'AI 연결 보안 저장소를 사용할 수 없습니다':
      'The AI connection\'s secure storage is not available',
  'AI 연결 저장에 실패했습니다': 'Could not save the AI connection',
  'AI 연결 보안 저장소를 확인하세요': 'Check the AI connection\'s secure storage',
  'AI 연결 정리에 실패했습니다': 'Could not clean up the AI connection',
  'AI 권한은 회수했습니다. 이 PC의 AI 앱 등록과 보안 저장소 정리를 확인하세요.':
      'AI access was revoked. Check the AI app registrations and the secure storage on this PC.',
  'AI 호스트 종류를 확인하세요': 'Check the AI host kind',
  'AI 호스트 위치를 확인하세요': 'Check the AI host location',
  'AI 연결 프로그램 경로를 표시할 수 없습니다': 'The AI connector\'s path cannot be shown',
  '이 정보에 작업을 허용할 수 없습니다': 'This item cannot be allowed for that operation',
  '승인 개수 상한에 도달했습니다': 'The maximum number of approvals has been reached',
  '아직 사용할 수 없는 명령입니다: ': 'This command is not available yet: ',

  // record editors, templates, imports and drag and drop
  '파일 크기는 25MiB 이하여야 합니다': 'Files must be 25 MiB or smaller',
  '끌어서 옮기기': 'Drag to move',
  '새 그룹 만들기': 'Create a new group',
  '그룹을 합칠까요?': 'Merge the groups?',
  '“{source}” 그룹의 데이터를 “{target}” 그룹에 합치면 “{source}” 그룹은 사라지고 데이터는 그대로 옮겨집니다.':
      'Merging the data of “{source}” into “{target}” removes the group “{source}”; its data moves over as it is.',
  '합치기': 'Merge',
  '데이터는 저장했지만 일부 설정을 반영하지 못했습니다. 항목을 다시 열어 확인하세요.':
      'The data was saved, but some settings could not be applied. Open the item again to check it.',
  '값 지우기': 'Clear value',
  '강력한 비밀번호 만들기': 'Generate a strong password',
  '값을 새로 만들까요?': 'Generate a new value?',
  '입력칸에 이미 값이 있습니다. 새로 만든 비밀번호로 덮어쓰며, 지금 입력칸에 있는 값은 사라집니다.':
      'The field already holds a value. The new password replaces it, and the current value is lost.',
  '새로 만들기': 'Generate',
  '강력한 비밀번호를 만들었습니다. ‘값 보기’로 확인할 수 있습니다.':
      'Generated a strong password. Use ‘Show value’ to see it.',
  '숫자 (예: 1200)': 'Number (e.g. 1200)',
  '이미지를 여기에 놓거나 골라 주세요': 'Drop an image here or choose one',
  '파일 선택': 'Choose file',
  '아이콘 이미지를 만들지 못했습니다': 'Could not make the icon image',
  '종류를 바꿀까요?': 'Change the kind?',
  '종류를 바꾸면 “{name}”의 이미지는 사라집니다. 필요하면 먼저 이미지 보기에서 저장해 두세요. 그래도 진행할까요?':
      'Changing the kind removes the image of “{name}”. If you need it, save it from the image view first. Continue anyway?',
  '종류를 바꾸면 “{name}”의 기존 값은 사라지고 새 값을 넣어야 합니다. 그래도 진행할까요?':
      'Changing the kind removes the current value of “{name}”, and you need to enter a new one. Continue anyway?',
  '종류 바꾸기': 'Change kind',
  '변경 사항을 저장할까요?': 'Save your changes?',
  '저장하지 않으면 이 창에서 바꾼 내용이 사라집니다.':
      'If you do not save, the changes made in this window are lost.',
  '계속 편집': 'Keep editing',
  '저장 안 함': 'Don\'t save',
  '그룹 없음': 'No group',
  '이미지를 골라 주세요.': 'Please choose an image.',
  '파일 데이터를 저장했습니다.': 'Saved the file.',
  '종류': 'Kind',
  '그룹': 'Group',
  '데이터 편집': 'Edit data',
  '위로 이동': 'Move up',
  '아래로 이동': 'Move down',
  '기본으로': 'Use default',
  '데이터를 제거할까요?': 'Remove this data?',
  '“{name}” 데이터와 값은 저장을 누르면 삭제되며 되돌릴 수 없습니다.':
      '“{name}” and its value are deleted when you press Save, and this cannot be undone.',
  '제거': 'Remove',
  '파일 데이터': 'File data',
  '이미지 종류의 데이터는 파일을 골라 주세요.': 'Choose a file for each item of the image kind.',
  '그룹 아이콘': 'Group icon',
  '그룹 삭제': 'Delete group',
  '.env 가져오기': 'Import .env',
  '그룹 편집': 'Edit group',
  '저장된 값을 불러오지 못했습니다. 그 데이터는 값을 다시 입력해야 저장됩니다.':
      'Some stored values could not be loaded. Enter those values again to save them.',
  '“{name}” 그룹을 삭제할까요?': 'Delete the group “{name}”?',
  '그룹만 삭제하면 안의 데이터 {count}개는 그룹 없는 데이터로 그대로 남습니다. 데이터까지 삭제하면 값은 되돌릴 수 없습니다.':
      'If you delete only the group, its {count} items stay as items without a group. If you delete the data too, the values cannot be recovered.',
  '그룹만 삭제 (데이터는 남김)': 'Delete only the group (keep the data)',
  '그룹과 데이터 모두 삭제': 'Delete the group and its data',
  '정말 삭제할까요?': 'Really delete?',
  '“{name}” 그룹의 데이터 {count}개와 값이 모두 지워집니다. 이 작업은 되돌릴 수 없습니다.':
      'All {count} items of “{name}” and their values are erased. This cannot be undone.',
  '모두 삭제': 'Delete all',
  '“{name}” 그룹과 데이터를 삭제했습니다.': 'Deleted the group “{name}” and its data.',
  '“{name}” 그룹을 풀었습니다. 데이터는 그대로 있습니다.':
      'Ungrouped “{name}”. The data is still there.',
  '.env 파일을 여기에 놓으세요': 'Drop a .env file here',
  '가져온 뒤 원본 파일 삭제': 'Delete the original file after importing',
  '그룹으로 저장': 'Save as group',
  '가져올 변수가 없습니다. KEY=VALUE 줄이 있는 파일인지 확인하세요.':
      'There are no variables to import. Check that the file has KEY=VALUE lines.',
  '변수 {count}개를 데이터로 가져옵니다.': '{count} variables will be imported as data.',
  '형식이 맞지 않는 {count}줄은 건너뜁니다.': '{count} malformed lines will be skipped.',
  '비밀 아님 후보': 'Likely not secret',
  '빈 값': 'Empty value',
  '파일이 너무 큽니다(1MiB까지)': 'The file is too large (up to 1 MiB)',
  '다음 {count}개를 비밀이 아닌 설정값으로 표시합니다. 이 금고에 연결된 모든 AI(앞으로 연결할 AI 포함)가 실제 값을 그대로 읽을 수 있게 됩니다.':
      'The following {count} will be marked as non-secret settings. Every AI connected to this vault (including AI you connect later) will be able to read their actual values.',
  '‘{name}’ 그룹으로 가져왔습니다.': 'Imported as the group ‘{name}’.',
  '파일 하나가 그룹 하나가 되고 변수 하나가 데이터 하나가 됩니다. AI 접근은 새 데이터 기본 설정을 따릅니다.':
      'One file becomes one group, and each variable becomes one item. AI access follows the default for new data.',
  '가져올 파일을 다시 고르세요': 'Choose the file to import again',
  '가져올 변수가 없습니다': 'There are no variables to import',
  '해석하지 못한 줄이 있어 원본 파일을 보존했습니다.':
      'Some lines could not be read, so the original file was kept.',
  '저장은 됐지만 원본 파일을 안전하게 지울 수 없어 보존했습니다. 원본을 확인한 뒤 직접 지우세요':
      'Saved, but the original file could not be deleted safely and was kept. Check it and delete it yourself',
  '레코드를 찾을 수 없습니다': 'The record was not found',
  '같은 그룹입니다': 'That is the same group',
  '그룹 없는 데이터에는 데이터를 넣을 수 없습니다. 먼저 그룹으로 만드세요':
      'Data cannot be added to an item without a group. Make it a group first',
  '그룹 없는 데이터에는 합칠 수 없습니다. 먼저 그룹으로 만드세요':
      'Nothing can be merged into an item without a group. Make it a group first',
  '아이콘 이미지는 512KiB 이하여야 합니다': 'Icon images must be 512 KiB or smaller',
  '선택한 파일 경로를 사용할 수 없습니다': 'The chosen file path cannot be used',
  '합칠 데이터를 확인하세요': 'Check the data to combine',
  // settings, backup and pairing screens
  '사용 안 함': 'Off',
  '{n}초': '{n} s',
  '{n}분': '{n} min',
  '{n}시간': '{n} h',
  '자동 잠금': 'Auto-lock',
  '자동 잠금 시간을 변경했습니다.': 'Auto-lock time changed.',
  '지금 잠그기': 'Lock now',
  '자동 시작과 잠금 해제': 'Launch at login and unlock',
  'PC 시작 시 자동 실행': 'Open when the PC starts',
  '앱 시작 시 금고 자동 열기': 'Open the vault when the app starts',
  '설치된 앱에서 자동 시작과 기기 자동 열기를 설정할 수 있습니다.':
      'Launch at login and device unlock can be set in the installed app.',
  '기기 자동 열기 끄기': 'Turn off device unlock',
  '기기 자동 열기 상태가 불확실합니다. 창을 닫고 설정을 끈 뒤 다시 확인하세요.':
      'The state of device unlock is uncertain. Close this window, turn the setting off and check again.',
  '기기 자동 열기 사용': 'Use device unlock',
  '자동 열기 사용': 'Use device unlock',
  '이 컴퓨터에 로그인할 수 있는 사람이나 같은 사용자 권한의 프로그램이 금고에 접근할 위험이 커집니다. 개인용 컴퓨터에서만 신중하게 선택하세요.':
      'Anyone who can sign in to this computer, and any program running with the same user rights, becomes more likely to reach the vault. Choose this carefully, and only on a personal computer.',
  '마스터 비밀번호는 저장하지 않습니다. 기기 전용 열기 자격은 운영체제 보안 저장소에 보관하며 백업에 포함하지 않습니다. 비밀번호는 다른 PC 복구와 수동 잠금 해제에 계속 필요합니다.':
      'The master password is not stored. The device-only unlock credential is kept in the operating system\'s secure storage and is not part of backups. You still need the password to recover on another PC and to unlock by hand.',
  '앱 업데이트': 'App updates',
  '서명된 업데이트는 아직 준비 중입니다. 공식 다운로드에서 배포 상태를 확인하세요.':
      'Signed updates are not ready yet. Check the official download page for releases.',
  '이전 업데이트 설치가 완료되지 않았습니다. 다시 시도하거나 공식 설치 파일을 실행하세요.':
      'The previous update did not finish installing. Try again or run the official installer.',
  '최신 버전입니다.': 'You have the latest version.',
  '새 버전이 준비되었습니다.': 'A new version is ready.',
  '업데이트를 확인하지 못했습니다. 현재 앱은 계속 사용할 수 있습니다.':
      'Could not check for updates. You can keep using this app.',
  '업데이트 자동 확인 및 다운로드': 'Check for and download updates automatically',
  '업데이트 확인': 'Check for updates',
  '업데이트하고 다시 시작': 'Update and restart',
  '금고 현황': 'Vault overview',
  'AI 접근 허용': 'AI access on',
  '마스터 비밀번호 변경': 'Change the master password',
  '현재 비밀번호': 'Current password',
  '새 비밀번호': 'New password',
  '새 비밀번호 확인': 'Confirm the new password',
  '비밀번호 변경': 'Change password',
  '비밀번호를 변경했습니다. 새 비밀번호로 외부 백업을 다시 만드세요. 과거 백업은 바뀌지 않습니다.':
      'Password changed. Make a new external backup with the new password. Earlier backups do not change.',
  '유출 대응 · 보안 재설정': 'Leak response · security reset',
  'PC 감염이 의심되면 먼저 신뢰할 수 있는 기기에서 조치하세요. 감염된 PC에서 비밀번호만 바꿔서는 보호되지 않습니다.':
      'If you suspect this PC is infected, act from a trusted device first. Changing only the password on an infected PC does not protect you.',
  '현재 정보를 새 암호화 키와 새 비밀번호로 보호합니다. 필드와 값은 보존하고 AI 연결·접근·값 공개는 모두 초기화합니다. 새 접근 기록을 시작하며 이전 기록은 변경 전 백업에 남습니다.': 'Your data is protected with a new encryption key and a new password. Fields and values are kept; AI connections, access and shared values are all reset. A new access log starts; the old one stays in the backup made before the change.',
  '변경 전 암호화 백업을 이 PC에 보존합니다. 과거 백업은 옛 비밀번호로 계속 열리며 새 금고에 바로 덮어쓸 수 없습니다. 별도 빈 저장소에서 복구할 수 있습니다.':
      'An encrypted backup from before the change is kept on this PC. Earlier backups still open with the old password and cannot be restored over the new vault directly. They can be recovered into a separate empty storage.',
  '이미 유출된 과거 내용은 회수되지 않습니다. 유출된 서비스 비밀번호와 API 키는 해당 서비스에서 변경·폐기하세요. 완료 후 새 외부 백업을 만드세요.':
      'What has already leaked cannot be taken back. Change or revoke leaked service passwords and API keys at each service. Afterwards, make a new external backup.',
  '새 비밀번호를 안전하게 보관했고, 과거 유출본은 회수되지 않으며 AI 권한이 초기화됨을 이해했습니다.':
      'I have stored the new password safely, and I understand that leaked copies are not taken back and that AI permissions are reset.',
  '새 키로 보호하고 잠그기': 'Protect with a new key and lock',
  '새 키로 보호하고 잠갔습니다. 새 비밀번호로 열고 외부 백업을 만드세요. 서비스 비밀번호·API 키 변경도 별도로 필요합니다.':
      'Protected with a new key and locked. Open it with the new password and make an external backup. Service passwords and API keys still need to be changed separately.',
  '금고 영구 삭제': 'Delete the vault permanently',
  '마스터 비밀번호로 다시 인증하면 이 PC의 금고와 내부 백업, anchor를 지웁니다. 되돌릴 수 없으며, 필요한 정보는 먼저 외부 위치에 백업하세요.':
      'After you confirm with the master password, the vault on this PC, its internal backups and its anchor are erased. This cannot be undone; back up what you need to an external location first.',
  '재인증': 'Confirm again',
  '영구 삭제': 'Delete permanently',
  '금고를 영구 삭제할까요?': 'Delete the vault permanently?',
  '정말 금고를 영구 삭제할까요? 이 작업은 되돌릴 수 없습니다.':
      'Really delete the vault permanently? This cannot be undone.',
  '금고를 영구 삭제했습니다.': 'The vault was deleted permanently.',
  '금고 위치': 'Vault location',
  '금고 위치 확인 중': 'Finding the vault\'s location',
  '금고 파일: {path}': 'Vault file: {path}',
  '금고는 운영체제의 사용자 전용 앱 데이터 폴더에 저장됩니다.':
      'The vault is stored in the operating system\'s per-user app data folder.',
  '자동 백업 관리': 'Manage automatic backups',
  '금고 가져오기': 'Import a vault',
  '금고 내보내기': 'Export the vault',
  '금고 불러오기': 'Bring a vault over',
  '같은 Wi-Fi에서 연결': 'Connect on the same Wi-Fi',
  '다른 기기에서 불러오기': 'Bring from another device',
  '이 금고 내보내기': 'Send this vault',
  '이 PC의 앱 데이터 폴더(vault/backups)에 있는 암호화 백업입니다. 지우면 되돌릴 수 없습니다. 외부 위치에 만든 백업은 여기에 표시되지 않습니다.':
      'These are the encrypted backups in this PC\'s app data folder (vault/backups). Deleting one cannot be undone. Backups made to external locations are not shown here.',
  '내부 백업이 없습니다.': 'There are no internal backups.',
  '백업 삭제': 'Delete backup',
  '백업을 삭제할까요?': 'Delete the backup?',
  '이 백업을 삭제할까요? 되돌릴 수 없습니다.': 'Delete this backup? This cannot be undone.',
  '백업을 삭제했습니다.': 'Backup deleted.',
  '지금 백업 만들기': 'Back up now',
  '{file} 백업을 만들었습니다.': 'Backup {file} created.',
  '복구할 암호화 백업이 없습니다.': 'There is no encrypted backup to restore.',
  '암호화 백업 복구': 'Restore an encrypted backup',
  '백업 시점의 정보로 되돌립니다. 이후 추가·변경한 정보는 교체됩니다. 복구 전 현재 금고의 암호화 사본을 이 PC에 자동 보관합니다. 기존 접근 기록은 유지하고 AI 연결과 값 공개는 초기화합니다.':
      'Your data goes back to the time of the backup; anything added or changed since is replaced. An encrypted copy of the current vault is kept on this PC first. The access log is kept; AI connections and shared values are reset.',
  '백업 선택': 'Choose a backup',
  '백업 비밀번호': 'Backup password',
  '백업 생성 당시 마스터 비밀번호': 'The master password when the backup was made',
  '검증 후 복구': 'Verify and restore',
  '백업의 정보를 복구했습니다. AI 연결과 공개 설정을 다시 확인하세요.':
      'The backup\'s data was restored. Check the AI connections and sharing settings again.',
  '외부 암호화 백업 저장': 'Save an external encrypted backup',
  'Tamberlyn 암호화 백업': 'Tamberlyn encrypted backup',
  '선택한 외부 위치에 암호화 백업을 만들었습니다.':
      'An encrypted backup was made at the chosen location.',
  '외부 백업 가져오기': 'Import an external backup',
  '외부 암호화 백업 가져오기': 'Import an external encrypted backup',
  '백업 비밀번호와 무결성을 확인한 뒤 이 기기에 새 금고를 만듭니다. 원본 백업은 변경하지 않습니다. AI 연결·AI 접근·값 공개 권한은 모두 초기화됩니다. 백업 이후 변경한 내용은 복구되지 않으며, 이 백업이 최신인지는 확인할 수 없습니다.':
      'After checking the backup\'s password and integrity, a new vault is made on this device. The original backup is not changed. AI connections, AI access and shared values are all reset. Changes made after the backup are not recovered, and whether this backup is the latest cannot be checked.',
  '같은 금고의 백업으로 현재 정보를 교체합니다. 복구 전 현재 금고의 암호화 사본을 이 PC에 자동 보관합니다. 보안 재설정 이전 백업은 빈 저장소에서 새 금고로 복구해야 합니다.':
      'Your current data is replaced with a backup of the same vault. An encrypted copy of the current vault is kept on this PC first. A backup from before a security reset must be recovered as a new vault into an empty storage.',
  '현재 비밀번호와 백업 비밀번호를 모두 입력하세요. 현재 암호문과 남은 첨부는 교체 전에 별도 보관합니다. 이미 손상되거나 없는 파일은 보존본에서도 복구되지 않습니다.':
      'Enter both the current password and the backup password. The current encrypted file and the remaining attachments are kept aside before they are replaced. Files already damaged or missing cannot be recovered from that copy either.',
  '1. 백업 파일': '1. Backup file',
  '백업 파일 선택': 'Choose a backup file',
  '아직 파일을 고르지 않았습니다.': 'No file chosen yet.',
  '현재 마스터 비밀번호': 'Current master password',
  '2. 백업 비밀번호': '2. Backup password',
  '외부 암호화 백업을 검증하여 복구했습니다.':
      'The external encrypted backup was verified and restored.',
  '이전': 'Previous',
  '기록이 없습니다.': 'No entries.',
  '접수됨 · 완료 여부는 아직 확인되지 않았습니다.':
      'Accepted · whether it finished is not known yet.',
  '전송 허가됨 · 목적지의 완료 응답은 아직 확인되지 않았습니다.':
      'Sending allowed · the destination\'s completion reply is not known yet.',
  '코드를 만드는 중': 'Making a code',
  '상대 기기를 기다리는 중입니다.': 'Waiting for the other device.',
  '두 기기를 같은 Wi-Fi에 연결하세요. 다른 기기에서 ‘다른 기기에서 불러오기’를 누르고 아래 코드를 적으세요. 코드는 한 번만 쓰이고 3분 뒤 사라집니다.':
      'Connect both devices to the same Wi-Fi. On the other device, press ‘Bring from another device’ and enter the code below. The code works once and expires after 3 minutes.',
  '불러오기가 끝나지 않았습니다.': 'The transfer did not finish.',
  '상대 기기가 같은 금고에 참여했습니다.': 'The other device joined the same vault.',
  '상대 기기가 이 금고의 변경을 가져갔습니다.': 'The other device took this vault\'s changes.',
  '상대 기기는 금고를 받았습니다. 기다리는 동안 이 금고가 바뀌거나 잠겨 변경 기준을 기록하지 못했습니다. 금고를 열고 다시 맞춰 주세요.':
      'The other device received the vault, but this vault changed or locked while waiting, so the point to merge from could not be recorded. Open the vault and bring the two together again.',
  '두 기기를 같은 Wi-Fi에 연결하세요. 금고를 가진 기기에서 ‘이 금고 내보내기’를 누르면 코드가 나옵니다. 그 코드와 그 금고의 마스터 비밀번호를 적으세요.': 'Connect both devices to the same Wi-Fi. On the device that has the vault, press ‘Send this vault’ to get a code. Enter that code and that vault\'s master password.',
  '불러오기 코드': 'Transfer code',
  '예: 7-ABCDEFGH': 'e.g. 7-ABCDEFGH',
  '그 금고의 비밀번호': 'That vault\'s password',
  '불러오기': 'Bring over',
  '이 기기가 같은 금고에 참여했습니다.': 'This device joined the same vault.',
  '{count}개 추가': '{count} added',
  '{count}개 갱신': '{count} updated',
  '{count}개 삭제': '{count} removed',
  '바뀐 것이 없습니다.': 'Nothing changed.',
  '금고를 불러왔지만 상대 기기에 완료를 알리지 못했습니다.':
      'The vault was brought over, but the other device could not be told it finished.',
  '양쪽에서 바뀐 것 고르기': 'Choose between changes on both sides',
  '두 기기에서 같은 것을 다르게 고쳤습니다. 어느 쪽을 남길지 고르세요. 고르지 않으면 이 기기의 것이 남습니다.':
      'The same items were changed differently on the two devices. Choose which side to keep. Unless you choose, this device\'s version stays.',
  '양쪽에서 이 데이터를 다르게 고쳤습니다.': 'This data was changed differently on both sides.',
  '한쪽은 이 데이터를 고쳤고 다른 쪽은 지웠습니다.':
      'One side changed this data and the other deleted it.',
  '양쪽에서 이 그룹을 다르게 고쳤습니다.': 'This group was changed differently on both sides.',
  '한쪽은 이 그룹을 고쳤고 다른 쪽은 지웠습니다.':
      'One side changed this group and the other deleted it.',
  '양쪽에서 이 폴더 이름을 다르게 고쳤습니다.':
      'This folder was renamed differently on both sides.',
  '이름 없는 항목': 'Unnamed item',
  '이 기기의 것': 'This device\'s',
  '상대 기기의 것': 'The other device\'s',
  '(지움)': '(deleted)',
  '나중에': 'Later',
  '고른 대로 합치기': 'Merge as chosen',
  '합치려면 마스터 비밀번호가 필요합니다.': 'Merging needs the master password.',
  // answers of the commands behind these screens
  '자동 시작 설정을 확인하지 못했습니다': 'Could not check the launch-at-login setting',
  '자동 시작 설정을 변경하지 못했습니다': 'Could not change the launch-at-login setting',
  '설치된 Tamberlyn에서 자동 시작을 설정하세요': 'Set launch at login in the installed Tamberlyn',
  '설치된 앱에서 OS 잠금 감시를 확인한 뒤 자동 열기를 설정하세요':
      'Set device unlock in the installed app once the operating-system lock watch is running',
  '이 환경에서는 기기 자동 열기를 사용할 수 없습니다': 'Device unlock cannot be used here',
  '기기 자동 열기 상태가 불확실합니다. 설정에서 끈 뒤 다시 확인하세요':
      'The state of device unlock is uncertain. Turn it off in the settings and check again',
  '이전과 다른 새 비밀번호를 입력하세요': 'Enter a new password that differs from the previous one',
  '알 수 없는 정렬입니다': 'Unknown sort order',
  '알 수 없는 언어입니다': 'Unknown language',
  '자동 잠금은 사용 안 함(0) 또는 30초~8시간이어야 합니다':
      'Auto-lock must be off (0) or between 30 seconds and 8 hours',
  '기존 백업 파일을 덮어쓰지 않습니다': 'An existing backup file is never overwritten',
  '기존 금고가 있을 때는 복구 가져오기를 사용하세요':
      'While a vault exists, use the restore import',
  '새 금고 복구는 비어 있는 저장소에서만 가능합니다':
      'A new vault can be recovered only into an empty storage',
  '업데이트 상태를 읽지 못했습니다': 'Could not read the update status',
  '업데이트를 검증하거나 적용하지 못했습니다. 기존 앱을 보존하고 공식 다운로드를 확인하세요.':
      'The update could not be verified or applied. The current app is kept; check the official download page.',
  '금고가 없습니다': 'There is no vault',
  '불러오기 상태를 확인하지 못했습니다': 'Could not check the transfer\'s state',
  '불러오기 상태를 지우지 못했습니다': 'Could not clear the transfer\'s state',
  '불러오기 상태를 읽지 못했습니다': 'Could not read the transfer\'s state',
  '불러오기 상태를 저장하지 못했습니다': 'Could not save the transfer\'s state',
  '불러오기를 취소했습니다': 'The transfer was cancelled',
  '불러오기를 시작하지 못했습니다': 'Could not start the transfer',
  '코드를 만들지 못했습니다': 'Could not make a code',
  '불러오기 코드를 확인하세요': 'Check the transfer code',
  '불러오기 코드가 맞지 않습니다': 'The transfer code does not match',
  '코드가 만료되었습니다. 다시 시도를 눌러 새 코드를 만드세요.':
      'The code expired. Press Try again to make a new code.',
  '금고가 잠겨 불러오기를 멈췄습니다': 'The vault locked, so the transfer stopped',
  '금고 또는 계정이 바뀌어 불러오기를 멈췄습니다':
      'The vault or the account changed, so the transfer stopped',
  '같은 Wi-Fi의 기기를 찾지 못했습니다. 두 기기에서 Tamberlyn를 열고 같은 Wi-Fi에 연결하세요. 게스트 Wi-Fi·VPN 대신 일반 Wi-Fi를 사용하고 방화벽의 로컬 네트워크 접근을 허용하세요.':
      'No device was found on the same Wi-Fi. Open Tamberlyn on both devices and connect them to the same Wi-Fi. Use a regular Wi-Fi instead of a guest Wi-Fi or a VPN, and allow local network access in the firewall.',
  '고를 충돌이 없습니다': 'There are no conflicts to choose',
  '한 레코드의 정보가 120개를 넘게 되어 금고를 합치지 못했습니다':
      'The vaults could not be merged: one record would hold more than 120 items',
  '폴더나 레코드가 금고 규칙에 맞지 않게 되어 금고를 합치지 못했습니다':
      'The vaults could not be merged: a folder or record would break the vault\'s rules',
  '정보 이름이나 값이 금고 규칙에 맞지 않게 되어 금고를 합치지 못했습니다':
      'The vaults could not be merged: an item\'s name or value would break the vault\'s rules',
  '같은 정보가 두 곳에 들어가게 되어 금고를 합치지 못했습니다':
      'The vaults could not be merged: the same item would be in two places',
  '관리 번호가 겹치는 정보가 생겨 금고를 합치지 못했습니다':
      'The vaults could not be merged: two items would share a management number',
});
