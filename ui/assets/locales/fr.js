// French. Keys are the Korean source texts.
export default Object.freeze(
    {
      // frame and transport
      '다시 시도': 'Réessayer',
      '업데이트 중…': 'Mise à jour…',
      '저장한 정보는 그대로 유지됩니다.': 'Vos données enregistrées restent intactes.',
      '데이터 목록을 불러오지 못했습니다': 'Impossible de charger vos données',
      '취소': 'Annuler',
      '비밀번호 보기': 'Afficher le mot de passe',
      '입력값이 유효하지 않습니다: ': 'Saisie non valide : ',
      '입력값이 유효하지 않습니다': 'Saisie non valide',
      '요청을 안전하게 처리하지 못했습니다.': 'La requête n’a pas pu être traitée de manière sûre.',
      '앱 창 밖에서는 명령을 보낼 수 없습니다.':
          'Les commandes ne peuvent être envoyées que depuis la fenêtre de l’app.',
      '한국어': '한국어',

      // native sentences
      '앱을 종료하고 있습니다': 'L’app est en cours de fermeture',
      '금고 상태를 안전하게 가져오지 못했습니다':
          'Impossible de lire l’état du coffre de manière sûre',
      '운영체제가 잠겨 금고를 잠갔습니다':
          'Le coffre a été verrouillé car le système a été verrouillé',
      '인증 또는 금고 무결성 검증에 실패했습니다':
          'Échec de l’authentification ou de la vérification d’intégrité du coffre',
      '입력 시도가 반복되어 잠시 대기해야 합니다': 'Trop de tentatives. Patientez un instant',
      '감사 체인이 손상되었습니다': 'La chaîne d’audit est endommagée',
      '잠금 상태 보안 저널이 손상되었습니다':
          'Le journal de sécurité de l’état verrouillé est endommagé',
      '운영체제 보안 저장소에서 저널 키를 열 수 없습니다':
          'Impossible d’ouvrir la clé du journal depuis le stockage sécurisé du système',
      '금고가 잠겨 있습니다': 'Le coffre est verrouillé',
      '요청한 정보를 찾을 수 없습니다': 'L’élément demandé est introuvable',
      '같은 이름의 정보가 여러 개입니다': 'Plusieurs éléments portent le même nom',
      '이 정보는 AI 접근이 꺼져 있습니다': 'L’accès IA est désactivé pour cet élément',
      '지원하지 않거나 손상된 금고 형식입니다':
          'Le format du coffre n’est pas pris en charge ou est endommagé',
      'KDF 매개변수가 허용 범위를 벗어났습니다':
          'Les paramètres de dérivation de clé sont hors limites',
      '금고 경로가 안전하지 않습니다': 'Le chemin du coffre n’est pas sûr',
      '금고가 다른 프로세스에서 사용 중입니다': 'Le coffre est utilisé par un autre processus',
      '운영체제 보안 저장소를 사용할 수 없어 금고를 열 수 없습니다':
          'Impossible d’ouvrir le coffre car le stockage sécurisé du système n’est pas disponible',
      '이 기기에 금고 검증 기록이 없습니다. 원본 파일을 보존하고 새 PC나 빈 저장소에서 ‘백업 파일로 금고 가져오기’를 사용하세요. 백업 당시 마스터 비밀번호가 필요합니다':
          'Cet appareil n’a aucun enregistrement de vérification pour le coffre. Conservez le fichier d’origine et utilisez « Importer un coffre depuis un fichier de sauvegarde » sur un nouveau PC ou un stockage vide. Il vous faudra le mot de passe principal en vigueur lors de la sauvegarde',
      '금고 rollback 또는 보안 anchor 불일치를 감지했습니다':
          'Un retour en arrière du coffre ou une incohérence de l’ancre de sécurité a été détecté',
      '암호화 백업 복구 검증에 실패했습니다':
          'Échec de la vérification de la sauvegarde chiffrée pour la restauration',
      '보안 재설정 저장에 실패해 이전 금고가 유지됩니다. 이전 비밀번호로 여세요. 변경 전 백업은 vault/backups에 보존됩니다':
          'L’enregistrement de la réinitialisation de sécurité a échoué ; le coffre précédent est conservé. Ouvrez-le avec l’ancien mot de passe. La sauvegarde faite avant la modification est conservée dans vault/backups',
      '새 금고 파일은 확인했지만 보안 재설정이 완료되지 않았습니다. 새 비밀번호로 다시 열어 이전 신원 회수를 완료하세요. 금고와 vault/backups의 변경 전 백업을 삭제하지 마세요':
          'Le nouveau fichier du coffre a été vérifié, mais la réinitialisation de sécurité n’est pas terminée. Rouvrez-le avec le nouveau mot de passe pour finir de révoquer l’ancienne identité. Ne supprimez ni le coffre ni la sauvegarde faite avant la modification dans vault/backups',
      '보안 재설정 저장 결과를 확인할 수 없습니다. 금고와 vault/backups의 변경 전 백업을 삭제하지 마세요. 저장 장치를 확인한 뒤 앱을 다시 실행하고 새 비밀번호, 이전 비밀번호 순서로 확인하세요':
          'Impossible de confirmer le résultat de la réinitialisation de sécurité. Ne supprimez ni le coffre ni la sauvegarde faite avant la modification dans vault/backups. Vérifiez le support de stockage, redémarrez l’app et essayez d’abord le nouveau mot de passe, puis l’ancien',
      '저장 공간 오류': 'Erreur de stockage',
      '직렬화 형식 오류': 'Erreur de sérialisation',
      '암호 연산 오류': 'Erreur d’opération cryptographique',
      '금고가 이미 초기화되었습니다': 'Un coffre existe déjà',
      '금고 이름은 1~200바이트여야 합니다': 'Le nom du coffre doit faire de 1 à 200 octets',
      '마스터 비밀번호는 10자 이상이어야 합니다':
          'Le mot de passe principal doit comporter au moins 10 caractères',
      '마스터 비밀번호가 너무 깁니다': 'Le mot de passe principal est trop long',
      '같은 문자나 짧은 패턴을 반복한 비밀번호는 사용할 수 없습니다':
          'Un mot de passe qui répète un caractère ou un motif court ne peut pas être utilisé',
      '연속 숫자나 키보드 배열 대신 고유한 암호문구를 입력하세요':
          'Utilisez une phrase secrète personnelle plutôt que des suites de chiffres ou de touches',
      '올바른 문자로 비밀번호를 입력하세요':
          'Saisissez le mot de passe avec des caractères valides',
      '흔히 쓰이는 비밀번호입니다. 다른 고유한 암호문구를 입력하세요':
          'Ce mot de passe est courant. Saisissez une autre phrase secrète personnelle',
      '폴더를 찾을 수 없습니다': 'Dossier introuvable',
      '레코드 이름을 확인하세요': 'Vérifiez le nom de l’enregistrement',
      '정보 개수를 확인하세요': 'Vérifiez le nombre d’éléments',
      '중복된 정보가 있습니다': 'Certains éléments sont en double',
      '정보를 찾을 수 없습니다': 'Élément introuvable',
      '정보가 변경되었습니다. 다시 확인하세요': 'L’élément a changé. Vérifiez-le à nouveau',
      '정보 값 크기가 유효하지 않습니다': 'La taille de la valeur n’est pas valide',
      '정보 이름 또는 설명이 유효하지 않습니다': 'Le nom ou la description n’est pas valide',
      '숫자 정보는 숫자만 넣을 수 있습니다':
          'Un élément numérique ne peut contenir que des chiffres',
      '날짜 정보는 YYYY-MM-DD 형식이어야 합니다':
          'Un élément de date doit être au format YYYY-MM-DD',
      '데이터를 확인하세요': 'Vérifiez les données',
      '검색 요청 범위가 유효하지 않습니다': 'La plage de la recherche n’est pas valide',
      '검색이 변경되었습니다. 다시 입력해 주세요': 'La recherche a changé. Saisissez-la à nouveau',
      '백업 파일명이 유효하지 않습니다': 'Le nom du fichier de sauvegarde n’est pas valide',
      '레코드별 이미지 상한을 초과했습니다': 'Trop d’images pour un enregistrement',
      '이미지 크기는 10MiB 이하여야 합니다.': 'Une image doit faire 10 Mio au maximum.',
      '파일 내용을 읽지 못했습니다': 'Impossible de lire le contenu du fichier',
      '이미지 파일은 1바이트~10MiB여야 합니다':
          'Un fichier image doit faire entre 1 octet et 10 Mio',
      '이미지 형식을 판별하지 못했습니다': 'Impossible de déterminer le format de l’image',
      '지원하지 않는 이미지 형식입니다': 'Ce format d’image n’est pas pris en charge',
      '파일 내용과 선언된 이미지 형식이 다릅니다':
          'Le contenu du fichier ne correspond pas au format d’image déclaré',
      '이미지 크기 헤더가 유효하지 않습니다': 'L’en-tête de taille de l’image n’est pas valide',
      '이미지 크기 계산이 범위를 벗어났습니다':
          'Le calcul de la taille de l’image est hors limites',
      '이미지 크기가 허용 범위를 벗어났습니다':
          'Les dimensions de l’image sont hors de la plage autorisée',
      '이미지 디코딩이 보안 상한 내에서 완료되지 않았습니다':
          'L’image n’a pas pu être décodée dans les limites de sécurité',
      '이미지 헤더와 디코딩 크기가 다릅니다': 'La taille de l’image décodée diffère de son en-tête',
      '디코딩된 이미지가 메모리 상한을 초과했습니다':
          'L’image décodée dépasse la limite de mémoire',
      '이미지 이름이 유효하지 않습니다': 'Le nom de l’image n’est pas valide',

      // sorting and kinds
      '기본': 'Par défaut',
      '최신순': 'Plus récents',
      '과거순': 'Plus anciens',
      '자주 쓰는 순': 'Plus utilisés',
      '덜 쓰는 순': 'Moins utilisés',
      '이름순': 'Nom (A–Z)',
      '역이름순': 'Nom (Z–A)',
      '비밀번호': 'Mot de passe',
      'API 키': 'Clé API',
      '숫자': 'Nombre',
      '날짜': 'Date',
      '텍스트': 'Texte',

      // templates
      '사업자 기본 정보': 'Informations de l’entreprise',
      '세금계산서·입점 서류·고객 안내에 반복해서 쓰는 사업자 정보입니다.':
          'Les informations d’entreprise que vous réutilisez pour les factures, les dossiers de marketplaces et les avis aux clients.',
      '사업자명': 'Raison sociale',
      '사업자 등록번호': 'Numéro d’immatriculation',
      '대표자명': 'Représentant légal',
      '사업장 주소': 'Adresse de l’entreprise',
      '고객 지원 이메일': 'E-mail du support',
      '고객 지원 전화': 'Téléphone du support',
      '세금 식별번호': 'Identifiant fiscal',
      '해당하는 경우 입력하세요.': 'À remplir le cas échéant.',
      '네이버 스마트스토어': 'Naver Smart Store',
      '스마트스토어 운영에 필요한 계정과 스토어 정보입니다.':
          'Le compte et les informations de boutique pour gérer une Smart Store.',
      '판매자 ID': 'ID vendeur',
      '스토어 주소': 'URL de la boutique',
      '정산 계좌': 'Compte de versement',
      '은행·계좌번호·예금주': 'Banque, numéro de compte, titulaire',
      '쿠팡 Wing': 'Coupang Wing',
      '쿠팡 판매자센터 로그인과 업체 정보입니다.':
          'L’identifiant et les informations d’entreprise du centre vendeurs Coupang.',
      'Wing 로그인 ID': 'ID de connexion Wing',
      '업체 코드': 'Code fournisseur',
      '판매 페이지 주소': 'URL de la page de vente',
      'Amazon 판매 계정의 로그인과 식별 정보입니다.':
          'L’identifiant et les identifiants techniques d’un compte vendeur Amazon.',
      '계정 이메일': 'E-mail du compte',
      'Apple 개발자 계정과 팀 식별 정보입니다.':
          'Un compte développeur Apple et les identifiants de son équipe.',
      '앱별 비밀번호': 'Mot de passe pour app',
      '자동화 도구용 app-specific password':
          'Mot de passe pour app destiné aux outils d’automatisation',
      'Google Play 개발자 계정 정보입니다.': 'Un compte développeur Google Play.',
      '개발자 ID': 'ID développeur',
      '결제 API (Dodo Payments)': 'API de paiement (Dodo Payments)',
      'Dodo Payments 키를 보관하는 템플릿입니다. 현재 Dodo용 AI 실행 작업은 지원하지 않습니다.':
          'Un modèle pour conserver des clés Dodo Payments. Les exécutions IA pour Dodo ne sont pas encore prises en charge.',
      'Dodo Payments 서버용 비밀 키. 보관용이며 현재 AI 실행 작업은 지원하지 않습니다.':
          'Clé secrète serveur Dodo Payments. À conserver uniquement ; les exécutions IA ne sont pas encore prises en charge.',
      '웹훅 서명의 로컬 HMAC 검증용이라 창구로 쓸 수 없고 사람이 복사해 넣습니다.':
          'Sert à vérifier localement les signatures de webhook par HMAC ; elle ne peut donc pas passer par l’app et une personne la copie elle-même.',
      '일반 로그인': 'Identifiant de connexion',
      '웹사이트·서비스 하나의 로그인 정보입니다.': 'L’identifiant d’un site web ou d’un service.',
      '사이트': 'Site',
      '주소 또는 서비스 이름': 'Adresse ou nom du service',
      '아이디': 'Nom d’utilisateur',
      '잘못된 템플릿 키: ': 'Clé de modèle non valide : ',
      '중복 템플릿 키: ': 'Clé de modèle en double : ',
      '템플릿 이름 오류: ': 'Erreur de nom de modèle : ',
      '필드 개수 오류: ': 'Erreur de nombre de champs : ',
      '필드 이름 오류: ': 'Erreur de nom de champ : ',
      '중복 필드 이름: ': 'Nom de champ en double : ',
      '필드 설명 오류: ': 'Erreur de description de champ : ',

      // editors
      '값 보기': 'Afficher la valeur',
      'AI 접근': 'Accès IA',
      '예: 사업자등록번호, Dodo API 키': 'Ex. : numéro SIREN, clé API Dodo',
      '저장': 'Enregistrer',
      '“{name}” 데이터를 저장했습니다.': '« {name} » enregistré.',
      '이름': 'Nom',
      '값': 'Valeur',
      '설명 (선택)': 'Description (facultatif)',
      '폴더': 'Dossiers',
      '데이터 추가': 'Ajouter une donnée',
      '데이터 제거': 'Retirer la donnée',
      '예: Dodo Payments, 쿠팡 판매자': 'Ex. : Dodo Payments, vendeur Coupang',
      '데이터 {count}개': 'Données : {count}',
      '데이터': 'Données',
      '“{name}” 그룹을 저장했습니다.': 'Groupe « {name} » enregistré.',
      '그룹 이름': 'Nom du groupe',
      '＋ 데이터 추가': '＋ Ajouter une donnée',
      '새 그룹': 'Nouveau groupe',
      '이 템플릿으로 그룹 만들기': 'Créer un groupe à partir de ce modèle',
      '템플릿': 'Modèles',
      '닫기': 'Fermer',

      // create and unlock
      '10자 이상의 기억할 수 있는 암호문구':
          'Une phrase secrète mémorisable d’au moins 10 caractères',
      '한 번 더 입력': 'Saisissez-la une seconde fois',
      '암호화 금고 만들기': 'Créer un coffre chiffré',
      'Wi-Fi로 금고 가져오기': 'Importer un coffre par Wi-Fi',
      '백업 파일로 금고 가져오기': 'Importer un coffre depuis un fichier de sauvegarde',
      '비밀번호가 일치하지 않습니다.': 'Les mots de passe ne correspondent pas.',
      '마스터 비밀번호': 'Mot de passe principal',
      '비밀번호 확인': 'Confirmer le mot de passe',
      'Tamberlyn 시작하기': 'Bien démarrer avec Tamberlyn',
      '마스터 비밀번호는 금고를 열고 보관한 정보를 꺼내 쓸 때 필요하며, 잊어버리면 복구할 수 없으니 주의하세요.':
          'Le mot de passe principal sert à ouvrir le coffre et à utiliser ce qu’il contient. S’il est oublié, il ne peut pas être récupéré : faites attention.',
      '다른 PC에서 쓰던 금고나 저장해 둔 백업 파일이 있나요? 보관했던 정보를 이 컴퓨터로 가져오세요. 그 기기를 켤 수 있으면 코드 하나로 바로 불러올 수도 있습니다.':
          'Vous avez un coffre utilisé sur un autre PC ou un fichier de sauvegarde ? Importez ce que vous conserviez sur cet ordinateur. Si vous pouvez allumer cet appareil, un simple code suffit pour tout transférer directement.',
      '비밀번호 입력': 'Saisir le mot de passe',
      '금고 열기': 'Ouvrir le coffre',
      '반복 입력으로 잠시 대기 중입니다. {seconds}초 후 다시 시도하세요.':
          'Trop de tentatives. Réessayez dans {seconds} secondes.',
      '불러오는 중…': 'Chargement…',
      '금고가 잠겨 있어요': 'Le coffre est verrouillé',
      '마스터 비밀번호는 이 기기 밖으로 전송되지 않습니다.':
          'Le mot de passe principal ne quitte jamais cet appareil.',
      '백업에서 복구': 'Restaurer depuis une sauvegarde',

      // fields
      '동영상 파일': 'Fichier vidéo',
      '오디오 파일': 'Fichier audio',
      '{format} 이미지': 'Image {format}',
      '이미지': 'Image',
      '(비어 있음)': '(vide)',
      '동영상': 'Vidéo',
      '오디오': 'Audio',
      '“{name}” 정보에 AI 접근을 허용했습니다.': 'Accès IA autorisé pour « {name} ».',
      '“{name}” 정보의 AI 접근을 껐습니다.': 'Accès IA désactivé pour « {name} ».',
      '비밀 아님': 'Non secret',
      '10초 동안 보기': 'Afficher 10 secondes',
      '재생': 'Lire',
      '비밀 아님 · 이미지 보기': 'Non secret · Voir l’image',
      '이미지 보기': 'Voir l’image',
      '{name} 클립보드에 복사': 'Copier {name} dans le presse-papiers',
      '이미지를 클립보드에 복사했습니다.': 'Image copiée dans le presse-papiers.',
      '클립보드에 복사했습니다.': 'Copié dans le presse-papiers.',
      '파일 저장': 'Enregistrer le fichier',
      '이미지 저장': 'Enregistrer l’image',
      '“{name}”을(를) 비밀이 아닌 설정값으로 표시합니다. 이 금고에 연결된 모든 AI가 실제 값을 그대로 읽을 수 있게 됩니다. 앞으로 연결할 AI도 포함됩니다.':
          '« {name} » sera marqué comme un réglage non secret. Toutes les IA connectées à ce coffre pourront lire la valeur réelle telle quelle, y compris celles que vous connecterez plus tard.',
      '값이 AI 서비스(Anthropic·OpenAI 등)로 전송되어 대화·결과물에 포함될 수 있습니다. 포트 번호·공개 URL처럼 비밀이 아닌 값에만 쓰세요.':
          'La valeur peut être envoyée à des services d’IA (Anthropic, OpenAI, etc.) et se retrouver dans des conversations et des résultats. N’utilisez cette option que pour des valeurs non secrètes, comme des numéros de port ou des URL publiques.',
      '이미 AI에 전달된 값은 나중에 이 설정을 꺼도 회수되지 않습니다.':
          'Une valeur déjà transmise à une IA n’est pas récupérée si vous désactivez ce réglage plus tard.',
      '비밀 아님을 켠 상태로 저장하면 바뀐 값도 공개됩니다.':
          'Tant que « Non secret » est activé, une valeur modifiée est elle aussi partagée à l’enregistrement.',
      '이해했으며 비밀 아님으로 표시': 'J’ai compris, marquer comme non secret',
      '비밀 아님으로 표시했습니다. AI가 이 값을 그대로 읽습니다.':
          'Marqué comme non secret. Les IA lisent cette valeur telle quelle.',
      '비밀 아님 표시를 껐습니다. 이미 전달된 값은 회수되지 않습니다.':
          '« Non secret » est désactivé. Les valeurs déjà transmises ne sont pas récupérées.',
      '삭제': 'Supprimer',
      '데이터를 삭제할까요?': 'Supprimer cette donnée ?',
      '“{name}” 데이터와 값이 삭제되며 되돌릴 수 없습니다.':
          '« {name} » et sa valeur seront supprimés. Cette action est irréversible.',
      '데이터 삭제': 'Supprimer la donnée',
      '편집': 'Modifier',

      // settings frame
      '일반': 'Général',
      '접근 기록': 'Journal d’accès',
      '보안': 'Sécurité',
      '백업': 'Sauvegarde',
      '사용법': 'Mode d’emploi',
      '언어': 'Langue',
      '언어를 저장했습니다.': 'Langue enregistrée.',
      '설정': 'Réglages',

      // shell, folders and records
      '여기에 놓으면 폴더 삭제': 'Déposer ici pour supprimer le dossier',
      '내 데이터 검색': 'Rechercher dans mes données',
      '전체 보기': 'Tout afficher',
      '폴더 추가 및 관리': 'Ajouter et gérer les dossiers',
      '금고 잠그기': 'Verrouiller le coffre',
      '금고 잠그기 (Ctrl/⌘ + L)': 'Verrouiller le coffre (Ctrl/⌘ + L)',
      '끌어서 순서 바꾸기': 'Faire glisser pour réorganiser',
      '폴더는 하나 이상 있어야 합니다.': 'Il doit y avoir au moins un dossier.',
      '“{name}” 폴더를 삭제할까요?': 'Supprimer le dossier « {name} » ?',
      '이 폴더는 비어 있습니다.': 'Ce dossier est vide.',
      '이 폴더에는 그룹·데이터 {count}개(데이터 {fields}개)가 있습니다. 데이터까지 지우면 값은 되돌릴 수 없습니다. 폴더만 지우면 안의 내용은 첫 번째 폴더로 옮겨져 그대로 남습니다.':
          'Groupes et données dans ce dossier : {count} (données : {fields}). Si vous supprimez aussi les données, les valeurs seront irrécupérables. Si vous supprimez uniquement le dossier, son contenu est déplacé dans le premier dossier et reste intact.',
      '폴더 삭제': 'Supprimer le dossier',
      '폴더만 삭제 (내용은 남김)': 'Supprimer uniquement le dossier (garder le contenu)',
      '폴더와 내용 모두 삭제': 'Supprimer le dossier et son contenu',
      '“{name}” 폴더와 내용을 삭제했습니다.': 'Dossier « {name} » et son contenu supprimés.',
      '“{name}” 폴더를 삭제했습니다. 내용은 첫 번째 폴더로 옮겼습니다.':
          'Dossier « {name} » supprimé. Son contenu a été déplacé dans le premier dossier.',
      '아직 폴더가 없습니다.': 'Aucun dossier pour l’instant.',
      '폴더 이름': 'Nom du dossier',
      '새 폴더 이름 (예: 사업자 정보, API 키)':
          'Nom du nouveau dossier (ex. : infos entreprise, clés API)',
      '추가': 'Ajouter',
      '정렬': 'Trier',
      '이 폴더는 비어 있습니다': 'Ce dossier est vide',
      '첫 데이터를 넣으세요': 'Ajoutez votre première donnée',
      '사업자등록번호, 스토어 계정, 결제 API 키처럼 다시 쓸 값을 이름과 함께 넣어 두세요.':
          'Conservez sous un nom les valeurs que vous réutilisez : numéros d’entreprise, comptes de boutique, clés API de paiement…',
      '관련 데이터는 그룹으로 묶을 수 있습니다.': 'Les données liées peuvent être regroupées.',
      '템플릿에서 고르기': 'Choisir parmi les modèles',
      '더 보기': 'Afficher plus',
      '접기': 'Réduire',
      '펼치기': 'Développer',

      // search
      '이름·설명·초성으로 검색': 'Rechercher par nom, description ou consonnes initiales',
      '값 내용도 검색': 'Rechercher aussi dans les valeurs',
      '값 내용에서 일치': 'Trouvé dans la valeur',
      '검색하지 못했습니다. 다시 입력해 주세요.': 'La recherche a échoué. Saisissez-la à nouveau.',
      '{count}개 검색 결과': 'Résultats : {count}',
      '검색 결과가 없습니다': 'Aucun résultat',
      '검색 중…': 'Recherche…',
      '맨 위로': 'Tout en haut',
      '맨 아래로': 'Tout en bas',

      // AI screens and the approval dialog
      '거부': 'Refuser',
      '이번만': 'Juste cette fois',
      '24시간': '24 heures',
      '7일': '7 jours',
      '30일': '30 jours',
      '항상': 'Toujours',
      '헤더 {name}': 'En-tête {name}',
      '본문': 'Corps',
      '(없음)': '(aucun)',
      '쓰기 요청입니다. 이 서비스에 값이 저장되면 AI가 다른 경로로 읽어 값을 되찾을 수 있습니다. 값이 인증 자리에만 쓰이는지 확인하세요.':
          'Il s’agit d’une requête d’écriture. Si le service enregistre la valeur, l’IA pourrait la relire par un autre chemin. Vérifiez que la valeur sert uniquement à l’authentification.',
      '값이 인증 헤더가 아니라 본문·URL에 들어갑니다. 이 서비스가 그 값을 저장하거나 되돌려 줄 수 있는지 확인하세요.': 'La valeur va dans le corps ou l’URL, pas dans un en-tête d’authentification. Vérifiez si ce service pourrait l’enregistrer ou la renvoyer.',
      '{client}이(가) “{record} / {field}” 데이터를 {host}에 보내려고 합니다.':
          '{client} veut envoyer « {record} / {field} » à {host}.',
      '보낼 곳': 'Destinations',
      '이번 요청': 'Cette requête',
      '값 자리': 'Emplacement de la valeur',
      '허용하면 Tamberlyn가 이 서비스에 직접 요청을 보내고 값을 헤더·본문·URL의 표시된 자리에만 넣습니다. AI는 값을 받지 않고 값은 AI의 코드에도 닿지 않습니다. 같은 서비스의 다른 경로·메서드는 다시 묻지 않고, 다른 서비스는 다시 묻습니다. ‘이번만’은 이번 요청 한 번만 허용합니다.':
          'Si vous l’autorisez, Tamberlyn envoie lui-même la requête à ce service et place la valeur uniquement aux emplacements indiqués dans les en-têtes, le corps ou l’URL. L’IA ne reçoit jamais la valeur, et la valeur n’atteint jamais le code de l’IA. Les autres chemins et méthodes du même service ne sont pas redemandés ; les autres services le sont. « Juste cette fois » n’autorise que cette requête.',
      '이전에 승인한 실행 파일의 내용이 바뀌었습니다. 확인한 뒤 다시 승인하세요.':
          'Le programme que vous avez approuvé a changé. Vérifiez-le avant de l’approuver à nouveau.',
      '이 프로그램은 인자로 받은 코드를 실행하는 인터프리터·셸입니다. 인자는 다시 묻지 않으므로 기간 승인은 이 프로그램으로 무엇이든 실행하게 허용하는 것과 같습니다. 서버 비밀은 프록시 운반체나 대신 보내기로 쓰게 하세요.':
          'Ce programme est un interpréteur ou un shell qui exécute le code reçu en argument. Les arguments ne sont pas redemandés : une approbation limitée dans le temps lui permet donc de tout exécuter. Faites utiliser les secrets de serveur via le transport par proxy ou l’envoi en votre nom.',
      '프록시는 값을 프로세스에 직접 주지 않습니다. 다만 이 프로그램이 허용된 서비스에 값을 저장한 뒤 다른 경로로 읽으면 값을 알아낼 수 있습니다. 신뢰하는 프로그램에만 허용하세요.':
          'Le proxy ne donne jamais la valeur au processus. Mais si ce programme enregistre la valeur auprès d’un service autorisé puis la relit par un autre chemin, il peut la découvrir. N’autorisez que des programmes de confiance.',
      'SSH agent: 키 원문은 프로세스에 가지 않지만, 이 프로그램은 실행 중 어느 서버에든 이 키로 서명받을 수 있습니다.':
          'Agent SSH : la clé elle-même n’atteint jamais le processus, mais pendant son exécution ce programme peut faire signer n’importe quoi avec cette clé pour n’importe quel serveur.',
      '실행 파일': 'Programme',
      '서명': 'Signature',
      '서명 없음': 'Non signé',
      '작업 폴더': 'Dossier de travail',
      '환경 변수': 'Variable d’environnement',
      '함께 쓰는 데이터': 'Également utilisées',
      '이번 인자': 'Arguments cette fois',
      '{client}이(가) “{record} / {field}” 데이터를 {tool}에 쓰려고 합니다.':
          '{client} veut utiliser « {record} / {field} » avec {tool}.',
      '허용하면 Tamberlyn가 이 실행 파일을 직접 띄우고 값을 위에 적힌 방식으로만 넣습니다. AI는 값을 받지 않습니다. 인자는 실행마다 AI가 바꿀 수 있고, 실행 파일·폴더·변수 이름·운반체·host가 바뀌면 다시 묻습니다. ‘이번만’은 이번 인자로 한 번만 허용합니다.':
          'Si vous l’autorisez, Tamberlyn lance lui-même ce programme et transmet la valeur uniquement de la manière indiquée ci-dessus. L’IA ne reçoit jamais la valeur. L’IA peut changer les arguments à chaque exécution ; un changement de programme, de dossier, de nom de variable, de transport ou d’hôte est redemandé. « Juste cette fois » autorise une exécution avec ces arguments.',
      '임시 파일 경로': 'chemin du fichier temporaire',
      '프록시: {hosts}에만 값 주입, 프로세스는 가짜 토큰만 받음':
          'proxy : la valeur n’est injectée que pour {hosts} ; le processus reçoit un jeton de substitution',
      'SSH agent: 키는 Tamberlyn 안에서만 서명':
          'Agent SSH : la clé signe uniquement dans Tamberlyn',
      '실행에 넣기 · {tool}': 'Exécuter avec · {tool}',
      '대신 보내기 · {host}': 'Envoyer en votre nom · {host}',
      '승인됨': 'Approuvé',
      '일시 중지 · AI 접근 꺼짐': 'En pause · accès IA désactivé',
      '비활성 · 다시 승인해야 합니다': 'Inactif · nouvelle approbation nécessaire',
      '한 번만 허용': 'Autorisé une fois',
      '만료': 'Expire',
      '자동 승인': 'Approbation automatique',
      '시간 초과': 'Délai dépassé',
      '성공': 'Réussi',
      '실패 (종료 코드 {code})': 'Échec (code de sortie {code})',
      'AI에게 전달됨': 'Transmis à l’IA',
      '값이 출력되어 AI에게 보류': 'Retenu pour l’IA : une valeur a été affichée',
      '(출력 없음)': '(aucune sortie)',
      'ChatGPT 연결 상태를 확인하지 못했습니다': 'Impossible de vérifier la connexion à ChatGPT',
      '연결 안 됨': 'Non connecté',
      'PC 연결됨': 'Connecté à ce PC',
      'OpenAI 연결 확인 중…': 'Vérification de la connexion à OpenAI…',
      '연결 중지됨': 'Connexion arrêtée',
      '“{field}” 사용을 허용했습니다. AI가 같은 요청을 다시 보내면 실행됩니다.':
          'Utilisation de « {field} » autorisée. Elle aboutira quand l’IA renverra la même requête.',
      'AI 사용 요청을 거부했습니다.': 'La requête de l’IA a été refusée.',
      'AI 사용 승인': 'Approuver l’utilisation par l’IA',
      'Claude의 Code 탭(로컬)에서는 /mcp로 연결을, /tmbl로 사용 안내를 확인하세요. Chat 탭에서는 + → 커넥터를 여세요.':
          'Dans l’onglet Code de Claude (local), vérifiez la connexion avec /mcp et le mode d’emploi avec /tmbl. Dans l’onglet Chat, ouvrez + → Connecteurs.',
      '연결을 켠 뒤 AI의 새 대화에서 ‘Tamberlyn 데이터 이름을 확인해 줘’라고 요청하세요.':
          'Une fois connecté, demandez à l’IA dans une nouvelle conversation : « Vérifie les noms de mes données Tamberlyn ».',
      '{name} 사용 안내': 'Utiliser {name}',
      '연결됨': 'Connecté',
      '설치되지 않음': 'Non installé',
      '{name} 연결 ({place})': 'Connecter {name} ({place})',
      '연결 중…': 'Connexion…',
      '해제 중…': 'Déconnexion…',
      '찾는 중…': 'Recherche…',
      '다시 찾기': 'Rechercher à nouveau',
      '내 컴퓨터에서 AI 찾기': 'Trouver les apps d’IA sur cet ordinateur',
      '아직 연결할 AI를 찾지 못했습니다. AI 앱을 설치한 뒤 다시 찾기를 누르세요.':
          'Aucune app d’IA à connecter n’a encore été trouvée. Installez-en une, puis appuyez sur Rechercher à nouveau.',
      '모두 연결': 'Tout connecter',
      '내 컴퓨터의 AI': 'IA sur cet ordinateur',
      '앱과 웹에서 이 PC의 금고를 사용합니다.':
          'Utilisez le coffre de ce PC depuis l’app et le web.',
      '연결하기': 'Connecter',
      '30초 안에 연결을 확인하지 못했습니다. 연결 프로그램은 계속 실행될 수 있습니다. 터널 ID·실행용 키의 Read/Use 권한과 인터넷 연결을 확인한 뒤 ‘상태 새로고침’을 누르거나 연결을 해제하세요.':
          'La connexion n’a pas pu être confirmée en 30 secondes. Le connecteur peut continuer de tourner. Vérifiez l’ID du tunnel, les droits Read/Use de la clé d’exécution et la connexion internet, puis appuyez sur « Actualiser l’état » ou déconnectez.',
      '확인 중…': 'Vérification…',
      '다시 연결': 'Reconnecter',
      'ChatGPT 요청 확인됨': 'Requêtes ChatGPT reçues',
      'ChatGPT에서 Tamberlyn를 선택해 상태 확인을 요청하세요.':
          'Dans ChatGPT, choisissez Tamberlyn et demandez-lui de vérifier l’état.',
      '연결용 API 키 저장됨': 'Clé API de connexion enregistrée',
      '연결용 API 키가 필요합니다': 'Une clé API de connexion est nécessaire',
      '연결 해제': 'Déconnecter',
      'ChatGPT 연결을 해제할까요?': 'Déconnecter ChatGPT ?',
      '연결 관리': 'Gérer la connexion',
      '금고를 잠그면 연결이 멈추고, 열면 자동으로 다시 연결됩니다.':
          'Verrouiller le coffre arrête la connexion ; le déverrouiller la rétablit automatiquement.',
      '연결 정보 변경': 'Modifier les informations de connexion',
      '상태 새로고침': 'Actualiser l’état',
      'ChatGPT 열기': 'Ouvrir ChatGPT',
      '1. OpenAI에서 준비': '1. Préparer chez OpenAI',
      '2. 이 PC에 연결': '2. Connecter ce PC',
      '3. ChatGPT에 추가': '3. Ajouter à ChatGPT',
      '터널 ID': 'ID du tunnel',
      '새 키 입력': 'Saisir une nouvelle clé',
      '연결용 API 키': 'Clé API de connexion',
      '공식 연결 프로그램을 준비하는 중입니다. 잠시 기다려 주세요.':
          'Préparation du connecteur officiel. Veuillez patienter.',
      'OpenAI Platform에서 터널을 만들고 ChatGPT 워크스페이스와 연결하세요. 터널 ID와 그 터널을 사용할 수 있는 런타임 API 키를 준비하세요.':
          'Créez un tunnel sur OpenAI Platform et reliez-le à votre espace de travail ChatGPT. Préparez l’ID du tunnel et une clé API d’exécution autorisée à l’utiliser.',
      'OpenAI 터널 설정 열기': 'Ouvrir les réglages de tunnel OpenAI',
      '런타임 API 키': 'Clé API d’exécution',
      '다음': 'Suivant',
      '변경하고 연결': 'Modifier et connecter',
      '설치하고 연결': 'Installer et connecter',
      '기존 키는 저장되어 있습니다. 변경할 때만 새 키를 입력하세요.':
          'La clé actuelle est enregistrée. Saisissez une nouvelle clé uniquement pour la changer.',
      'OpenAI에서 발급한 터널 연결용 키를 입력하세요. AI 대화에 보내지 마세요.':
          'Saisissez la clé de tunnel émise par OpenAI. Ne la collez jamais dans une conversation avec une IA.',
      'ChatGPT의 개발자 모드를 켜고 Plugins에서 연결을 추가하세요. Connection → Tunnel에서 같은 터널을 고른 뒤 새 일반 Chat에서 도구를 선택하세요. 앱과 웹에서 같은 계정을 사용하세요.':
          'Activez le mode développeur de ChatGPT et ajoutez une connexion dans Plugins. Choisissez le même tunnel dans Connection → Tunnel, puis sélectionnez l’outil dans un nouveau Chat standard. Utilisez le même compte dans l’app et sur le web.',
      '완료': 'Terminé',
      'ChatGPT 연결 설정': 'Configurer ChatGPT',
      '허용 해제': 'Révoquer',
      '파일 읽기': 'Lire les fichiers',
      '파일 수정': 'Modifier les fichiers',
      '명령 실행': 'Exécuter des commandes',
      '프로젝트 허용': 'Autoriser un projet',
      '프로젝트': 'Projets',
      '기본은 꺼짐입니다. 허용한 AI가 선택한 폴더의 파일을 읽고, 선택에 따라 수정하거나 명령을 실행합니다. 파일 내용과 실행 로그는 AI 서비스로 전달됩니다. 잠금·연결 해제·앱 종료 시 권한이 해제되고 실행 중인 명령도 끝납니다.':
          'Désactivé par défaut. L’IA que vous autorisez lit les fichiers du dossier choisi et, si vous le souhaitez, les modifie ou exécute des commandes. Le contenu des fichiers et les journaux d’exécution sont transmis au service d’IA. Le verrouillage, la déconnexion ou la fermeture de l’app révoquent l’accès et arrêtent les commandes en cours.',
      '연결 이름': 'Nom de la connexion',
      '동의하고 폴더 선택': 'Accepter et choisir un dossier',
      '선택한 AI가 이 폴더의 파일을 읽습니다. 파일 내용과 실행 결과는 AI 서비스로 전송됩니다.':
          'L’IA choisie lit les fichiers de ce dossier. Le contenu des fichiers et les résultats sont envoyés au service d’IA.',
      '명령 실행을 켜면 AI가 내 권한으로 프로그램을 실행해 다른 폴더와 인터넷에도 접근할 수 있습니다. 금고의 비밀값은 자동으로 제공하지 않습니다.':
          'Avec les commandes activées, l’IA exécute des programmes avec vos droits et peut accéder à d’autres dossiers et à internet. Les valeurs secrètes du coffre ne sont pas fournies automatiquement.',
      '승인 대기 {count}건': '{count} en attente d’approbation',
      '승인 카드 열기': 'Ouvrir la carte d’approbation',
      '모든 요청 자동 승인': 'Approuver automatiquement toutes les requêtes',
      '자동 승인을 켰습니다. AI 접근이 켜진 데이터의 요청은 묻지 않고 허용됩니다.':
          'Approbation automatique activée. Les requêtes portant sur des données avec accès IA sont autorisées sans confirmation.',
      '자동 승인을 껐습니다. 자동으로 만들어진 승인을 모두 회수했습니다.':
          'Approbation automatique désactivée. Toutes les approbations qu’elle avait créées ont été révoquées.',
      'AI 접근이 켜진 데이터의 요청을 묻지 않고 허용합니다.':
          'Autorise sans confirmation les requêtes portant sur des données avec accès IA.',
      '켜기': 'Activer',
      '켜면 ‘AI 접근’이 켜진 데이터에 대한 AI의 사용 요청을 승인 카드 없이 바로 허용합니다. 값을 어느 서비스에 보내고 어느 프로그램에 넣을지는 AI가 정합니다.':
          'Une fois activée, les requêtes de l’IA portant sur des données avec « Accès IA » sont autorisées immédiatement, sans carte d’approbation. L’IA décide à quel service la valeur est envoyée et quel programme la reçoit.',
      '신뢰하는 AI와 작업에서만 쓰고, 필요한 동안만 켜 두세요. 환경 변수·임시 파일로 실행에 넣으면 그 프로그램은 값을 그대로 받습니다.':
          'À n’utiliser qu’avec des IA et des tâches de confiance, et seulement le temps nécessaire. Un programme qui reçoit la valeur par une variable d’environnement ou un fichier temporaire la reçoit telle quelle.',
      '프록시·대신 보내기에서도, 허용한 서비스에 값을 저장하면 AI가 다른 경로로 다시 읽을 수 있습니다. 신뢰하는 프로그램과 요청만 허용하세요.':
          'Même avec le proxy ou l’envoi en votre nom, une valeur enregistrée auprès d’un service autorisé peut être relue par l’IA par un autre chemin. N’autorisez que des programmes et des requêtes de confiance.',
      '전달된 값은 되돌릴 수 없습니다. 이 설정을 켠 동안 일어나는 일의 책임은 사용자에게 있으며, Tamberlyn는 그로 인한 손해에 책임지지 않습니다.':
          'Une valeur transmise ne peut pas être récupérée. Vous êtes responsable de ce qui se passe tant que ce réglage est activé ; Tamberlyn décline toute responsabilité pour les dommages qui en résultent.',
      '자동 승인은 승인 목록에 ‘자동 승인’으로 표시되고, 이 설정을 끄면 모두 회수됩니다.':
          'Les approbations automatiques apparaissent comme « Approbation automatique » dans la liste et sont toutes révoquées quand ce réglage est désactivé.',
      '이해했고 동의합니다.': 'J’ai compris et j’accepte.',
      '승인 목록을 불러오지 못했습니다. 잠금을 풀었는지 확인하고 다시 여세요.':
          'Impossible de charger les approbations. Vérifiez que le coffre est déverrouillé et rouvrez cette page.',
      '아직 승인이 없습니다. AI가 데이터를 처음 쓰려 할 때 승인 카드가 뜹니다.':
          'Aucune approbation pour l’instant. Une carte d’approbation apparaît la première fois qu’une IA veut utiliser vos données.',
      '승인 회수': 'Révoquer l’approbation',
      '승인': 'Approbations',
      '최근 실행 {count}건': '{count} exécutions récentes',
      'AI가 요청한 작업의 실행 결과입니다. 비밀값이 출력된 경우, 여기서는 값을 가려 보여주고 AI에는 해당 로그 전체를 보내지 않습니다.':
          'Résultats des exécutions demandées par l’IA. Si un secret a été affiché, il est masqué ici et l’ensemble du journal est retenu pour l’IA.',
      '다른 연결이 없습니다.': 'Aucune autre connexion.',
      '현재 금고 외의 Tamberlyn 연결': 'Connexions Tamberlyn hors de ce coffre',
      '다른 금고에서 쓰는 등록일 수 있습니다. 선택한 AI 앱의 등록만 제거하며 금고와 승인, 저장된 키는 지우지 않습니다.':
          'Il peut s’agir d’inscriptions utilisées par un autre coffre. Seule l’inscription de l’app d’IA choisie est supprimée ; les coffres, les approbations et les clés enregistrées sont conservés.',
      '등록 제거': 'Supprimer l’inscription',
      '다른 연결 확인': 'Vérifier les autres connexions',
      'AI 연결 복구': 'Réparer la connexion IA',
      '이 금고에 없는 연결 요청': 'Requêtes de connexions absentes de ce coffre',
      '이전 등록이거나 다른 금고의 연결일 수 있습니다. 현재 연결의 등록 ID를 AI 앱에서 선택하세요. 재연결만으로 권한이 생기지 않습니다.':
          'Il peut s’agir d’anciennes inscriptions ou de connexions d’un autre coffre. Choisissez dans l’app d’IA l’ID d’inscription de la connexion actuelle. Se reconnecter ne donne aucun droit à lui seul.',
      '예: 다른 AI 앱': 'Ex. : une autre app d’IA',
      '연결 만들기': 'Créer une connexion',
      '연결 문제 해결·직접 등록': 'Dépannage et inscription manuelle',
      '연결이 안 될 때 등록을 복구하거나, 목록에 없는 AI를 직접 추가합니다.':
          'Réparez une inscription qui ne se connecte pas ou ajoutez une IA absente de la liste.',
      '다른 AI 직접 연결': 'Connecter une autre IA manuellement',
      '목록에 없는 AI 앱은 연결을 만든 뒤 표시되는 실행 파일과 인자를 그 앱의 MCP 설정에 등록하세요. 연결 ID는 비밀이 아닙니다.':
          'Pour une app d’IA absente de la liste, créez une connexion puis inscrivez le programme et les arguments affichés dans les réglages MCP de cette app. L’ID de connexion n’est pas secret.',
      'AI에 관리자·무제한 명령 실행·파일·화면·클립보드·메모리 접근 권한을 주거나 OS가 탈취되면 Tamberlyn 밖의 접근을 막을 수 없습니다. 침해가 의심되면 연결을 끄고 비밀을 교체하세요.':
          'Si une IA dispose de droits administrateur, de commandes sans restriction ou d’un accès aux fichiers, à l’écran, au presse-papiers ou à la mémoire, ou si le système lui-même est compromis, Tamberlyn ne peut pas empêcher l’accès en dehors de lui. En cas de soupçon d’intrusion, déconnectez et changez vos secrets.',
      '등록 ID': 'ID d’inscription',
      '최근 요청': 'Dernière requête',
      '새 데이터에 자동으로 AI 접근 허용':
          'Autoriser automatiquement l’accès IA aux nouvelles données',
      '모든 데이터에 AI 접근을 허용할까요?': 'Autoriser l’accès IA à toutes les données ?',
      '이 금고의 모든 데이터에 AI 접근을 켭니다. 이름과 설명이 연결된 AI에게 보이며, 값을 쓰려면 여전히 작업 승인이 필요합니다. 켠 뒤에 원하지 않는 데이터만 하나씩 다시 끄면 됩니다.':
          'Active l’accès IA pour toutes les données de ce coffre. Les noms et descriptions deviennent visibles pour l’IA connectée ; utiliser une valeur nécessite toujours une approbation. Ensuite, désactivez-le uniquement pour les données que vous ne voulez pas partager.',
      '모두 허용': 'Tout autoriser',
      '모든 데이터의 AI 접근을 끌까요?': 'Désactiver l’accès IA pour toutes les données ?',
      '이 금고의 모든 데이터에서 AI 접근을 끕니다. 이후 AI는 이름도 볼 수 없습니다. 이미 전달된 값은 회수되지 않습니다.':
          'Désactive l’accès IA pour toutes les données de ce coffre. L’IA ne verra même plus les noms. Les valeurs déjà transmises ne sont pas récupérées.',
      '모두 해제': 'Tout désactiver',
      '데이터 {count}개에 AI 접근을 허용했습니다.': 'Accès IA autorisé pour {count} données.',
      '데이터 {count}개의 AI 접근을 껐습니다.': 'Accès IA désactivé pour {count} données.',
      'AI가 사용할 수 있는 데이터: {count}개': 'Données utilisables par l’IA : {count}',

      // native sentences of the AI commands
      '등록했습니다. Claude Code의 새 대화에서 tamberlyn 도구가 보입니다.':
          'Inscription effectuée. Les outils tamberlyn apparaissent dans une nouvelle conversation Claude Code.',
      '등록했습니다. Claude 앱을 완전히 종료했다가 다시 열면 새 대화에서 tamberlyn 도구가 보입니다.':
          'Inscription effectuée. Quittez complètement l’app Claude puis rouvrez-la ; les outils tamberlyn apparaissent dans une nouvelle conversation.',
      'Codex에 등록했습니다. 새 대화에서 사용할 수 있습니다. 일반 Chat은 ChatGPT 연결에서 설정하세요.':
          'Inscrit dans Codex. Utilisable dans une nouvelle conversation. Pour les Chat standard, configurez la connexion ChatGPT.',
      '실행기를 사용할 수 없습니다': 'L’exécuteur n’est pas disponible',
      '승인 목록을 열지 못했습니다': 'Impossible d’ouvrir la liste des approbations',
      '승인 요청이 이미 끝났거나 만료되었습니다':
          'La demande d’approbation est déjà terminée ou a expiré',
      '승인 요청을 확인하지 못했습니다': 'Impossible de vérifier la demande d’approbation',
      '승인 요청이 손상되었습니다': 'La demande d’approbation est endommagée',
      '승인을 저장하지 못했습니다': 'Impossible d’enregistrer l’approbation',
      'AI 연결을 확인하세요': 'Vérifiez la connexion IA',
      'AI 연결의 입력 범위를 확인하세요': 'Vérifiez les données saisies pour la connexion IA',
      'AI 연결 보안 저장소를 사용할 수 없습니다':
          'Le stockage sécurisé de la connexion IA n’est pas disponible',
      'AI 연결 저장에 실패했습니다': 'Impossible d’enregistrer la connexion IA',
      'AI 연결 보안 저장소를 확인하세요': 'Vérifiez le stockage sécurisé de la connexion IA',
      'AI 연결 정리에 실패했습니다': 'Impossible de nettoyer la connexion IA',
      'AI 권한은 회수했습니다. 이 PC의 AI 앱 등록과 보안 저장소 정리를 확인하세요.':
          'L’accès IA a été révoqué. Vérifiez les inscriptions des apps d’IA et le stockage sécurisé de ce PC.',
      'AI 호스트 종류를 확인하세요': 'Vérifiez le type d’hôte IA',
      'AI 호스트 위치를 확인하세요': 'Vérifiez l’emplacement de l’hôte IA',
      'AI 연결 프로그램 경로를 표시할 수 없습니다':
          'Impossible d’afficher le chemin du connecteur IA',
      '이 정보에 작업을 허용할 수 없습니다':
          'Cette opération ne peut pas être autorisée pour cet élément',
      '승인 개수 상한에 도달했습니다': 'Le nombre maximal d’approbations est atteint',
      '아직 사용할 수 없는 명령입니다: ': 'Cette commande n’est pas encore disponible : ',
      '한 레코드의 정보가 120개를 넘게 되어 금고를 합치지 못했습니다':
          'Impossible de fusionner les coffres : un enregistrement contiendrait plus de 120 éléments',
      '폴더나 레코드가 금고 규칙에 맞지 않게 되어 금고를 합치지 못했습니다':
          'Impossible de fusionner les coffres : un dossier ou un enregistrement enfreindrait les règles du coffre',
      '정보 이름이나 값이 금고 규칙에 맞지 않게 되어 금고를 합치지 못했습니다':
          'Impossible de fusionner les coffres : le nom ou la valeur d’un élément enfreindrait les règles du coffre',
      '같은 정보가 두 곳에 들어가게 되어 금고를 합치지 못했습니다':
          'Impossible de fusionner les coffres : le même élément se trouverait à deux endroits',
      '관리 번호가 겹치는 정보가 생겨 금고를 합치지 못했습니다':
          'Impossible de fusionner les coffres : deux éléments partageraient le même numéro de gestion',
    });
