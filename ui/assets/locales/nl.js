// Dutch. Keys are the Korean source texts.
export default Object.freeze({
  // frame and transport
  '다시 시도': 'Opnieuw proberen',
  '업데이트 중…': 'Bijwerken…',
  '저장한 정보는 그대로 유지됩니다.': 'Je opgeslagen gegevens blijven zoals ze zijn.',
  '데이터 목록을 불러오지 못했습니다': 'Je gegevens konden niet worden geladen',
  '취소': 'Annuleren',
  '비밀번호 보기': 'Wachtwoord tonen',
  '입력값이 유효하지 않습니다: ': 'Ongeldige invoer: ',
  '입력값이 유효하지 않습니다': 'Ongeldige invoer',
  '요청을 안전하게 처리하지 못했습니다.': 'Het verzoek kon niet veilig worden verwerkt.',
  '앱 창 밖에서는 명령을 보낼 수 없습니다.':
      'Opdrachten kunnen alleen vanuit het app-venster worden verstuurd.',
  '한국어': '한국어',

  // native sentences
  '앱을 종료하고 있습니다': 'De app wordt afgesloten',
  '금고 상태를 안전하게 가져오지 못했습니다':
      'De status van de kluis kon niet veilig worden gelezen',
  '운영체제가 잠겨 금고를 잠갔습니다': 'De kluis is vergrendeld omdat het systeem werd vergrendeld',
  '인증 또는 금고 무결성 검증에 실패했습니다':
      'Authenticatie of de integriteitscontrole van de kluis is mislukt',
  '입력 시도가 반복되어 잠시 대기해야 합니다': 'Te veel pogingen. Wacht even',
  '감사 체인이 손상되었습니다': 'De auditketen is beschadigd',
  '잠금 상태 보안 저널이 손상되었습니다':
      'Het beveiligingsjournaal van de vergrendelde status is beschadigd',
  '운영체제 보안 저장소에서 저널 키를 열 수 없습니다':
      'De journaalsleutel kan niet worden geopend uit de beveiligde opslag van het systeem',
  '금고가 잠겨 있습니다': 'De kluis is vergrendeld',
  '요청한 정보를 찾을 수 없습니다': 'Het gevraagde item is niet gevonden',
  '같은 이름의 정보가 여러 개입니다': 'Meerdere items hebben dezelfde naam',
  '이 정보는 AI 접근이 꺼져 있습니다': 'AI-toegang staat uit voor dit item',
  '지원하지 않거나 손상된 금고 형식입니다':
      'Het kluisformaat wordt niet ondersteund of is beschadigd',
  'KDF 매개변수가 허용 범위를 벗어났습니다':
      'De parameters voor sleutelafleiding vallen buiten het toegestane bereik',
  '금고 경로가 안전하지 않습니다': 'Het pad van de kluis is niet veilig',
  '금고가 다른 프로세스에서 사용 중입니다': 'De kluis wordt gebruikt door een ander proces',
  '운영체제 보안 저장소를 사용할 수 없어 금고를 열 수 없습니다':
      'De kluis kan niet worden geopend omdat de beveiligde opslag van het systeem niet beschikbaar is',
  '이 기기에 금고 검증 기록이 없습니다. 원본 파일을 보존하고 새 PC나 빈 저장소에서 ‘백업 파일로 금고 가져오기’를 사용하세요. 백업 당시 마스터 비밀번호가 필요합니다':
      'Dit apparaat heeft geen verificatierecord voor de kluis. Bewaar het originele bestand en gebruik ‘Kluis importeren uit een back-upbestand’ op een nieuwe pc of een lege opslag. Je hebt het hoofdwachtwoord nodig van het moment van de back-up',
  '금고 rollback 또는 보안 anchor 불일치를 감지했습니다':
      'Er is een terugdraaiing van de kluis of een afwijkend beveiligingsanker gedetecteerd',
  '암호화 백업 복구 검증에 실패했습니다':
      'Het verifiëren van de versleutelde back-up voor herstel is mislukt',
  '보안 재설정 저장에 실패해 이전 금고가 유지됩니다. 이전 비밀번호로 여세요. 변경 전 백업은 vault/backups에 보존됩니다':
      'Het opslaan van de beveiligingsreset is mislukt, dus de vorige kluis blijft behouden. Open hem met het vorige wachtwoord. De back-up van vóór de wijziging staat in vault/backups',
  '새 금고 파일은 확인했지만 보안 재설정이 완료되지 않았습니다. 새 비밀번호로 다시 열어 이전 신원 회수를 완료하세요. 금고와 vault/backups의 변경 전 백업을 삭제하지 마세요':
      'Het nieuwe kluisbestand is gecontroleerd, maar de beveiligingsreset is niet voltooid. Open de kluis opnieuw met het nieuwe wachtwoord om het intrekken van de vorige identiteit af te ronden. Verwijder de kluis en de back-up van vóór de wijziging in vault/backups niet',
  '보안 재설정 저장 결과를 확인할 수 없습니다. 금고와 vault/backups의 변경 전 백업을 삭제하지 마세요. 저장 장치를 확인한 뒤 앱을 다시 실행하고 새 비밀번호, 이전 비밀번호 순서로 확인하세요':
      'Het resultaat van het opslaan van de beveiligingsreset kan niet worden bevestigd. Verwijder de kluis en de back-up van vóór de wijziging in vault/backups niet. Controleer het opslagapparaat, start de app opnieuw en probeer eerst het nieuwe en daarna het vorige wachtwoord',
  '저장 공간 오류': 'Opslagfout',
  '직렬화 형식 오류': 'Serialisatiefout',
  '암호 연산 오류': 'Fout bij cryptografische bewerking',
  '금고가 이미 초기화되었습니다': 'Er bestaat al een kluis',
  '금고 이름은 1~200바이트여야 합니다': 'De naam van de kluis moet 1 tot 200 bytes zijn',
  '마스터 비밀번호는 10자 이상이어야 합니다': 'Het hoofdwachtwoord moet minstens 10 tekens hebben',
  '마스터 비밀번호가 너무 깁니다': 'Het hoofdwachtwoord is te lang',
  '같은 문자나 짧은 패턴을 반복한 비밀번호는 사용할 수 없습니다':
      'Een wachtwoord dat één teken of een kort patroon herhaalt, kan niet worden gebruikt',
  '연속 숫자나 키보드 배열 대신 고유한 암호문구를 입력하세요':
      'Gebruik een eigen wachtwoordzin in plaats van reeksen cijfers of toetsen',
  '올바른 문자로 비밀번호를 입력하세요': 'Voer het wachtwoord in met geldige tekens',
  '흔히 쓰이는 비밀번호입니다. 다른 고유한 암호문구를 입력하세요':
      'Dit wachtwoord komt veel voor. Voer een andere, eigen wachtwoordzin in',
  '폴더를 찾을 수 없습니다': 'De map is niet gevonden',
  '레코드 이름을 확인하세요': 'Controleer de naam van het record',
  '정보 개수를 확인하세요': 'Controleer het aantal items',
  '중복된 정보가 있습니다': 'Er zijn dubbele items',
  '정보를 찾을 수 없습니다': 'Het item is niet gevonden',
  '정보가 변경되었습니다. 다시 확인하세요': 'Het item is gewijzigd. Controleer het opnieuw',
  '정보 값 크기가 유효하지 않습니다': 'De grootte van de waarde is ongeldig',
  '정보 이름 또는 설명이 유효하지 않습니다': 'De naam of beschrijving is ongeldig',
  '숫자 정보는 숫자만 넣을 수 있습니다': 'Een getalitem mag alleen cijfers bevatten',
  '날짜 정보는 YYYY-MM-DD 형식이어야 합니다': 'Een datumitem moet de vorm YYYY-MM-DD hebben',
  '데이터를 확인하세요': 'Controleer de gegevens',
  '검색 요청 범위가 유효하지 않습니다': 'Het bereik van de zoekopdracht is ongeldig',
  '검색이 변경되었습니다. 다시 입력해 주세요': 'De zoekopdracht is gewijzigd. Typ hem opnieuw',
  '백업 파일명이 유효하지 않습니다': 'De naam van het back-upbestand is ongeldig',
  '레코드별 이미지 상한을 초과했습니다': 'Te veel afbeeldingen voor één record',
  '이미지 크기는 10MiB 이하여야 합니다.': 'Een afbeelding mag maximaal 10 MiB zijn.',
  '파일 내용을 읽지 못했습니다': 'De inhoud van het bestand kon niet worden gelezen',
  '이미지 파일은 1바이트~10MiB여야 합니다':
      'Een afbeeldingsbestand moet tussen 1 byte en 10 MiB zijn',
  '이미지 형식을 판별하지 못했습니다': 'Het afbeeldingsformaat kon niet worden bepaald',
  '지원하지 않는 이미지 형식입니다': 'Dit afbeeldingsformaat wordt niet ondersteund',
  '파일 내용과 선언된 이미지 형식이 다릅니다':
      'De inhoud van het bestand komt niet overeen met het opgegeven afbeeldingsformaat',
  '이미지 크기 헤더가 유효하지 않습니다': 'De grootte-header van de afbeelding is ongeldig',
  '이미지 크기 계산이 범위를 벗어났습니다':
      'De berekende afbeeldingsgrootte valt buiten het bereik',
  '이미지 크기가 허용 범위를 벗어났습니다':
      'De afmetingen van de afbeelding vallen buiten het toegestane bereik',
  '이미지 디코딩이 보안 상한 내에서 완료되지 않았습니다':
      'De afbeelding kon niet binnen de veiligheidslimieten worden gedecodeerd',
  '이미지 헤더와 디코딩 크기가 다릅니다':
      'De gedecodeerde afbeeldingsgrootte wijkt af van de header',
  '디코딩된 이미지가 메모리 상한을 초과했습니다':
      'De gedecodeerde afbeelding overschrijdt de geheugenlimiet',
  '이미지 이름이 유효하지 않습니다': 'De naam van de afbeelding is ongeldig',

  // sorting and kinds
  '기본': 'Standaard',
  '최신순': 'Nieuwste eerst',
  '과거순': 'Oudste eerst',
  '자주 쓰는 순': 'Meest gebruikt',
  '덜 쓰는 순': 'Minst gebruikt',
  '이름순': 'Naam (A–Z)',
  '역이름순': 'Naam (Z–A)',
  '비밀번호': 'Wachtwoord',
  'API 키': 'API-sleutel',
  '숫자': 'Getal',
  '날짜': 'Datum',
  '텍스트': 'Tekst',

  // templates
  '사업자 기본 정보': 'Bedrijfsgegevens',
  '세금계산서·입점 서류·고객 안내에 반복해서 쓰는 사업자 정보입니다.':
      'Bedrijfsgegevens die je steeds weer gebruikt voor facturen, marktplaatsdocumenten en klantberichten.',
  '사업자명': 'Bedrijfsnaam',
  '사업자 등록번호': 'KvK-nummer',
  '대표자명': 'Vertegenwoordiger',
  '사업장 주소': 'Vestigingsadres',
  '고객 지원 이메일': 'Support-e-mail',
  '고객 지원 전화': 'Supporttelefoon',
  '세금 식별번호': 'Fiscaal nummer',
  '해당하는 경우 입력하세요.': 'Vul dit in als het van toepassing is.',
  '네이버 스마트스토어': 'Naver Smart Store',
  '스마트스토어 운영에 필요한 계정과 스토어 정보입니다.':
      'Het account en de winkelgegevens voor het runnen van een Smart Store.',
  '판매자 ID': 'Verkopers-ID',
  '스토어 주소': 'Winkel-URL',
  '정산 계좌': 'Uitbetalingsrekening',
  '은행·계좌번호·예금주': 'Bank, rekeningnummer, rekeninghouder',
  '쿠팡 Wing': 'Coupang Wing',
  '쿠팡 판매자센터 로그인과 업체 정보입니다.':
      'De inlog- en bedrijfsgegevens van het Coupang-verkoperscentrum.',
  'Wing 로그인 ID': 'Wing-inlog-ID',
  '업체 코드': 'Leverancierscode',
  '판매 페이지 주소': 'URL van de verkooppagina',
  'Amazon 판매 계정의 로그인과 식별 정보입니다.':
      'De inloggegevens en ID’s van een Amazon-verkopersaccount.',
  '계정 이메일': 'Account-e-mail',
  'Apple 개발자 계정과 팀 식별 정보입니다.':
      'Een Apple-ontwikkelaarsaccount en de ID’s van het team.',
  '앱별 비밀번호': 'App-specifiek wachtwoord',
  '자동화 도구용 app-specific password': 'App-specifiek wachtwoord voor automatiseringstools',
  'Google Play 개발자 계정 정보입니다.': 'Een Google Play-ontwikkelaarsaccount.',
  '개발자 ID': 'Ontwikkelaars-ID',
  '결제 API (Dodo Payments)': 'Betalings-API (Dodo Payments)',
  'Dodo Payments 키를 보관하는 템플릿입니다. 현재 Dodo용 AI 실행 작업은 지원하지 않습니다.':
      'Een sjabloon om Dodo Payments-sleutels te bewaren. AI-uitvoeringen voor Dodo worden nog niet ondersteund.',
  'Dodo Payments 서버용 비밀 키. 보관용이며 현재 AI 실행 작업은 지원하지 않습니다.':
      'Geheime serversleutel van Dodo Payments. Alleen om te bewaren; AI-uitvoeringen worden nog niet ondersteund.',
  '웹훅 서명의 로컬 HMAC 검증용이라 창구로 쓸 수 없고 사람이 복사해 넣습니다.':
      'Dient om webhook-handtekeningen lokaal met HMAC te verifiëren en kan dus niet via de app worden gebruikt; een persoon kopieert hem zelf.',
  '일반 로그인': 'Inloggegevens',
  '웹사이트·서비스 하나의 로그인 정보입니다.': 'De inloggegevens voor één website of dienst.',
  '사이트': 'Site',
  '주소 또는 서비스 이름': 'Adres of naam van de dienst',
  '아이디': 'Gebruikersnaam',
  '잘못된 템플릿 키: ': 'Ongeldige sjabloonsleutel: ',
  '중복 템플릿 키: ': 'Dubbele sjabloonsleutel: ',
  '템플릿 이름 오류: ': 'Fout in sjabloonnaam: ',
  '필드 개수 오류: ': 'Fout in aantal velden: ',
  '필드 이름 오류: ': 'Fout in veldnaam: ',
  '중복 필드 이름: ': 'Dubbele veldnaam: ',
  '필드 설명 오류: ': 'Fout in veldbeschrijving: ',

  // editors
  '값 보기': 'Waarde tonen',
  'AI 접근': 'AI-toegang',
  '예: 사업자등록번호, Dodo API 키': 'Bijv. KvK-nummer, Dodo-API-sleutel',
  '저장': 'Opslaan',
  '“{name}” 데이터를 저장했습니다.': '‘{name}’ opgeslagen.',
  '이름': 'Naam',
  '값': 'Waarde',
  '설명 (선택)': 'Beschrijving (optioneel)',
  '폴더': 'Mappen',
  '데이터 추가': 'Gegeven toevoegen',
  '데이터 제거': 'Gegeven verwijderen',
  '예: Dodo Payments, 쿠팡 판매자': 'Bijv. Dodo Payments, Coupang-verkoper',
  '데이터 {count}개': 'Gegevens: {count}',
  '데이터': 'Gegevens',
  '“{name}” 그룹을 저장했습니다.': 'Groep ‘{name}’ opgeslagen.',
  '그룹 이름': 'Groepsnaam',
  '＋ 데이터 추가': '＋ Gegeven toevoegen',
  '새 그룹': 'Nieuwe groep',
  '이 템플릿으로 그룹 만들기': 'Groep maken met dit sjabloon',
  '템플릿': 'Sjablonen',
  '닫기': 'Sluiten',

  // create and unlock
  '10자 이상의 기억할 수 있는 암호문구':
      'Een makkelijk te onthouden wachtwoordzin van minstens 10 tekens',
  '한 번 더 입력': 'Nog een keer invoeren',
  '암호화 금고 만들기': 'Versleutelde kluis maken',
  'Wi-Fi로 금고 가져오기': 'Kluis importeren via wifi',
  '백업 파일로 금고 가져오기': 'Kluis importeren uit een back-upbestand',
  '비밀번호가 일치하지 않습니다.': 'De wachtwoorden komen niet overeen.',
  '마스터 비밀번호': 'Hoofdwachtwoord',
  '비밀번호 확인': 'Wachtwoord bevestigen',
  'Tamberlyn 시작하기': 'Aan de slag met Tamberlyn',
  '마스터 비밀번호는 금고를 열고 보관한 정보를 꺼내 쓸 때 필요하며, 잊어버리면 복구할 수 없으니 주의하세요.':
      'Je hebt het hoofdwachtwoord nodig om de kluis te openen en te gebruiken wat erin staat. Als je het vergeet, kan het niet worden hersteld, dus wees voorzichtig.',
  '다른 PC에서 쓰던 금고나 저장해 둔 백업 파일이 있나요? 보관했던 정보를 이 컴퓨터로 가져오세요. 그 기기를 켤 수 있으면 코드 하나로 바로 불러올 수도 있습니다.':
      'Heb je een kluis van een andere pc of een opgeslagen back-upbestand? Haal wat je bewaarde naar deze computer. Als je dat apparaat kunt aanzetten, haalt één code alles direct over.',
  '비밀번호 입력': 'Wachtwoord invoeren',
  '금고 열기': 'Kluis openen',
  '반복 입력으로 잠시 대기 중입니다. {seconds}초 후 다시 시도하세요.':
      'Te veel pogingen. Probeer het over {seconds} seconden opnieuw.',
  '불러오는 중…': 'Laden…',
  '금고가 잠겨 있어요': 'De kluis is vergrendeld',
  '마스터 비밀번호는 이 기기 밖으로 전송되지 않습니다.':
      'Het hoofdwachtwoord verlaat dit apparaat nooit.',
  '백업에서 복구': 'Herstellen uit een back-up',

  // fields
  '동영상 파일': 'Videobestand',
  '오디오 파일': 'Audiobestand',
  '{format} 이미지': '{format}-afbeelding',
  '이미지': 'Afbeelding',
  '(비어 있음)': '(leeg)',
  '동영상': 'Video',
  '오디오': 'Audio',
  '“{name}” 정보에 AI 접근을 허용했습니다.': 'AI-toegang toegestaan voor ‘{name}’.',
  '“{name}” 정보의 AI 접근을 껐습니다.': 'AI-toegang uitgezet voor ‘{name}’.',
  '비밀 아님': 'Niet geheim',
  '10초 동안 보기': '10 seconden tonen',
  '재생': 'Afspelen',
  '비밀 아님 · 이미지 보기': 'Niet geheim · Afbeelding bekijken',
  '이미지 보기': 'Afbeelding bekijken',
  '{name} 클립보드에 복사': '{name} naar het klembord kopiëren',
  '이미지를 클립보드에 복사했습니다.': 'Afbeelding naar het klembord gekopieerd.',
  '클립보드에 복사했습니다.': 'Naar het klembord gekopieerd.',
  '파일 저장': 'Bestand opslaan',
  '이미지 저장': 'Afbeelding opslaan',
  '“{name}”을(를) 비밀이 아닌 설정값으로 표시합니다. 이 금고에 연결된 모든 AI가 실제 값을 그대로 읽을 수 있게 됩니다. 앞으로 연결할 AI도 포함됩니다.':
      '‘{name}’ wordt gemarkeerd als een instelling die niet geheim is. Elke AI die met deze kluis verbonden is, kan de echte waarde dan ongewijzigd lezen, ook AI’s die je later verbindt.',
  '값이 AI 서비스(Anthropic·OpenAI 등)로 전송되어 대화·결과물에 포함될 수 있습니다. 포트 번호·공개 URL처럼 비밀이 아닌 값에만 쓰세요.':
      'De waarde kan naar AI-diensten (Anthropic, OpenAI en andere) worden gestuurd en in gesprekken en resultaten terechtkomen. Gebruik dit alleen voor waarden die niet geheim zijn, zoals poortnummers of openbare URL’s.',
  '이미 AI에 전달된 값은 나중에 이 설정을 꺼도 회수되지 않습니다.':
      'Een waarde die al aan een AI is gegeven, wordt niet teruggehaald als je dit later uitzet.',
  '비밀 아님을 켠 상태로 저장하면 바뀐 값도 공개됩니다.':
      'Zolang ‘Niet geheim’ aan staat, wordt bij opslaan ook een gewijzigde waarde gedeeld.',
  '이해했으며 비밀 아님으로 표시': 'Ik begrijp het, markeren als niet geheim',
  '비밀 아님으로 표시했습니다. AI가 이 값을 그대로 읽습니다.':
      'Gemarkeerd als niet geheim. AI’s lezen deze waarde ongewijzigd.',
  '비밀 아님 표시를 껐습니다. 이미 전달된 값은 회수되지 않습니다.':
      '‘Niet geheim’ staat uit. Al gegeven waarden worden niet teruggehaald.',
  '삭제': 'Verwijderen',
  '데이터를 삭제할까요?': 'Dit gegeven verwijderen?',
  '“{name}” 데이터와 값이 삭제되며 되돌릴 수 없습니다.':
      '‘{name}’ en de waarde ervan worden verwijderd. Dit kan niet ongedaan worden gemaakt.',
  '데이터 삭제': 'Gegeven verwijderen',
  '편집': 'Bewerken',

  // settings frame
  '일반': 'Algemeen',
  '접근 기록': 'Toegangslogboek',
  '보안': 'Beveiliging',
  '백업': 'Back-up',
  '사용법': 'Gebruiksaanwijzing',
  '언어': 'Taal',
  '언어를 저장했습니다.': 'Taal opgeslagen.',
  '설정': 'Instellingen',

  // shell, folders and records
  '여기에 놓으면 폴더 삭제': 'Sleep hierheen om de map te verwijderen',
  '내 데이터 검색': 'Mijn gegevens doorzoeken',
  '전체 보기': 'Alle items',
  '폴더 추가 및 관리': 'Mappen toevoegen en beheren',
  '금고 잠그기': 'Kluis vergrendelen',
  '금고 잠그기 (Ctrl/⌘ + L)': 'Kluis vergrendelen (Ctrl/⌘ + L)',
  '끌어서 순서 바꾸기': 'Sleep om de volgorde te wijzigen',
  '폴더는 하나 이상 있어야 합니다.': 'Er moet minstens één map zijn.',
  '“{name}” 폴더를 삭제할까요?': 'Map ‘{name}’ verwijderen?',
  '이 폴더는 비어 있습니다.': 'Deze map is leeg.',
  '이 폴더에는 그룹·데이터 {count}개(데이터 {fields}개)가 있습니다. 데이터까지 지우면 값은 되돌릴 수 없습니다. 폴더만 지우면 안의 내용은 첫 번째 폴더로 옮겨져 그대로 남습니다.':
      'Groepen en gegevens in deze map: {count} (gegevens: {fields}). Als je ook de gegevens verwijdert, kunnen de waarden niet worden hersteld. Als je alleen de map verwijdert, wordt de inhoud naar de eerste map verplaatst en blijft die behouden.',
  '폴더 삭제': 'Map verwijderen',
  '폴더만 삭제 (내용은 남김)': 'Alleen de map verwijderen (inhoud behouden)',
  '폴더와 내용 모두 삭제': 'Map en inhoud verwijderen',
  '“{name}” 폴더와 내용을 삭제했습니다.': 'Map ‘{name}’ en de inhoud zijn verwijderd.',
  '“{name}” 폴더를 삭제했습니다. 내용은 첫 번째 폴더로 옮겼습니다.':
      'Map ‘{name}’ is verwijderd. De inhoud is naar de eerste map verplaatst.',
  '아직 폴더가 없습니다.': 'Nog geen mappen.',
  '폴더 이름': 'Mapnaam',
  '새 폴더 이름 (예: 사업자 정보, API 키)': 'Nieuwe mapnaam (bijv. bedrijfsgegevens, API-sleutels)',
  '추가': 'Toevoegen',
  '정렬': 'Sorteren',
  '이 폴더는 비어 있습니다': 'Deze map is leeg',
  '첫 데이터를 넣으세요': 'Voeg je eerste gegeven toe',
  '사업자등록번호, 스토어 계정, 결제 API 키처럼 다시 쓸 값을 이름과 함께 넣어 두세요.':
      'Bewaar waarden die je vaker gebruikt, zoals KvK-nummers, winkelaccounts of betalings-API-sleutels, onder een naam.',
  '관련 데이터는 그룹으로 묶을 수 있습니다.': 'Gerelateerde gegevens kun je groeperen.',
  '템플릿에서 고르기': 'Kiezen uit sjablonen',
  '더 보기': 'Meer tonen',
  '접기': 'Samenvouwen',
  '펼치기': 'Uitvouwen',

  // search
  '이름·설명·초성으로 검색': 'Zoeken op naam, beschrijving of beginmedeklinkers',
  '값 내용도 검색': 'Ook in waarden zoeken',
  '값 내용에서 일치': 'Gevonden in de waarde',
  '검색하지 못했습니다. 다시 입력해 주세요.': 'Zoeken is mislukt. Typ het opnieuw.',
  '{count}개 검색 결과': 'Resultaten: {count}',
  '검색 결과가 없습니다': 'Geen resultaten',
  '검색 중…': 'Zoeken…',
  '맨 위로': 'Naar boven',
  '맨 아래로': 'Naar beneden',

  // AI screens and the approval dialog
  '거부': 'Weigeren',
  '이번만': 'Alleen deze keer',
  '24시간': '24 uur',
  '7일': '7 dagen',
  '30일': '30 dagen',
  '항상': 'Altijd',
  '헤더 {name}': 'Header {name}',
  '본문': 'Body',
  '(없음)': '(geen)',
  '쓰기 요청입니다. 이 서비스에 값이 저장되면 AI가 다른 경로로 읽어 값을 되찾을 수 있습니다. 값이 인증 자리에만 쓰이는지 확인하세요.':
      'Dit is een schrijfverzoek. Als de dienst de waarde opslaat, kan de AI hem via een andere weg teruglezen. Controleer of de waarde alleen voor authenticatie wordt gebruikt.',
  '값이 인증 헤더가 아니라 본문·URL에 들어갑니다. 이 서비스가 그 값을 저장하거나 되돌려 줄 수 있는지 확인하세요.':
      'De waarde gaat in de body of de URL, niet in een authenticatieheader. Controleer of deze dienst hem kan opslaan of terugsturen.',
  '{client}이(가) “{record} / {field}” 데이터를 {host}에 보내려고 합니다.':
      '{client} wil ‘{record} / {field}’ naar {host} sturen.',
  '보낼 곳': 'Bestemmingen',
  '이번 요청': 'Dit verzoek',
  '값 자리': 'Plaats van de waarde',
  '허용하면 Tamberlyn가 이 서비스에 직접 요청을 보내고 값을 헤더·본문·URL의 표시된 자리에만 넣습니다. AI는 값을 받지 않고 값은 AI의 코드에도 닿지 않습니다. 같은 서비스의 다른 경로·메서드는 다시 묻지 않고, 다른 서비스는 다시 묻습니다. ‘이번만’은 이번 요청 한 번만 허용합니다.':
      'Als je het toestaat, stuurt Tamberlyn het verzoek zelf naar deze dienst en zet de waarde alleen op de aangegeven plaatsen in headers, body of URL. De AI krijgt de waarde nooit en de waarde bereikt nooit de code van de AI. Voor andere paden en methoden van dezelfde dienst wordt niet opnieuw gevraagd; voor andere diensten wel. ‘Alleen deze keer’ staat alleen dit ene verzoek toe.',
  '이전에 승인한 실행 파일의 내용이 바뀌었습니다. 확인한 뒤 다시 승인하세요.':
      'Het programma dat je eerder hebt goedgekeurd, is gewijzigd. Controleer het voordat je het opnieuw goedkeurt.',
  '이 프로그램은 인자로 받은 코드를 실행하는 인터프리터·셸입니다. 인자는 다시 묻지 않으므로 기간 승인은 이 프로그램으로 무엇이든 실행하게 허용하는 것과 같습니다. 서버 비밀은 프록시 운반체나 대신 보내기로 쓰게 하세요.':
      'Dit programma is een interpreter of shell die code uit de argumenten uitvoert. Naar argumenten wordt niet opnieuw gevraagd, dus een goedkeuring voor een periode laat het alles uitvoeren. Laat servergeheimen gebruiken via het proxytransport of het versturen namens jou.',
  '프록시는 값을 프로세스에 직접 주지 않습니다. 다만 이 프로그램이 허용된 서비스에 값을 저장한 뒤 다른 경로로 읽으면 값을 알아낼 수 있습니다. 신뢰하는 프로그램에만 허용하세요.':
      'De proxy geeft de waarde nooit aan het proces. Maar als dit programma de waarde bij een toegestane dienst opslaat en via een andere weg terugleest, kan het hem achterhalen. Sta dit alleen toe voor programma’s die je vertrouwt.',
  'SSH agent: 키 원문은 프로세스에 가지 않지만, 이 프로그램은 실행 중 어느 서버에든 이 키로 서명받을 수 있습니다.':
      'SSH-agent: de sleutel zelf bereikt het proces nooit, maar tijdens het uitvoeren kan dit programma met deze sleutel iets laten ondertekenen voor elke server.',
  '실행 파일': 'Programma',
  '서명': 'Handtekening',
  '서명 없음': 'Niet ondertekend',
  '작업 폴더': 'Werkmap',
  '환경 변수': 'Omgevingsvariabele',
  '함께 쓰는 데이터': 'Ook gebruikt',
  '이번 인자': 'Argumenten deze keer',
  '{client}이(가) “{record} / {field}” 데이터를 {tool}에 쓰려고 합니다.':
      '{client} wil ‘{record} / {field}’ gebruiken met {tool}.',
  '허용하면 Tamberlyn가 이 실행 파일을 직접 띄우고 값을 위에 적힌 방식으로만 넣습니다. AI는 값을 받지 않습니다. 인자는 실행마다 AI가 바꿀 수 있고, 실행 파일·폴더·변수 이름·운반체·host가 바뀌면 다시 묻습니다. ‘이번만’은 이번 인자로 한 번만 허용합니다.':
      'Als je het toestaat, start Tamberlyn dit programma zelf en geeft de waarde alleen door op de hierboven getoonde manier. De AI krijgt de waarde nooit. De AI kan de argumenten bij elke uitvoering wijzigen; bij een ander programma, andere map, variabelenaam, ander transport of andere host wordt opnieuw gevraagd. ‘Alleen deze keer’ staat één uitvoering met deze argumenten toe.',
  '임시 파일 경로': 'pad van tijdelijk bestand',
  '프록시: {hosts}에만 값 주입, 프로세스는 가짜 토큰만 받음':
      'proxy: de waarde wordt alleen voor {hosts} ingevoegd; het proces krijgt een vervangend token',
  'SSH agent: 키는 Tamberlyn 안에서만 서명':
      'SSH-agent: de sleutel ondertekent alleen binnen Tamberlyn',
  '실행에 넣기 · {tool}': 'Meegeven bij uitvoeren · {tool}',
  '대신 보내기 · {host}': 'Namens jou versturen · {host}',
  '승인됨': 'Goedgekeurd',
  '일시 중지 · AI 접근 꺼짐': 'Gepauzeerd · AI-toegang uit',
  '비활성 · 다시 승인해야 합니다': 'Inactief · nieuwe goedkeuring nodig',
  '한 번만 허용': 'Eenmalig toegestaan',
  '만료': 'Verloopt',
  '자동 승인': 'Automatische goedkeuring',
  '시간 초과': 'Time-out',
  '성공': 'Geslaagd',
  '실패 (종료 코드 {code})': 'Mislukt (afsluitcode {code})',
  'AI에게 전달됨': 'Naar de AI gestuurd',
  '값이 출력되어 AI에게 보류': 'Achtergehouden voor de AI: er is een waarde afgedrukt',
  '(출력 없음)': '(geen uitvoer)',
  'ChatGPT 연결 상태를 확인하지 못했습니다': 'De ChatGPT-verbinding kon niet worden gecontroleerd',
  '연결 안 됨': 'Niet verbonden',
  'PC 연결됨': 'Verbonden met deze pc',
  'OpenAI 연결 확인 중…': 'OpenAI-verbinding controleren…',
  '연결 중지됨': 'Verbinding gestopt',
  '“{field}” 사용을 허용했습니다. AI가 같은 요청을 다시 보내면 실행됩니다.':
      'Gebruik van ‘{field}’ toegestaan. Het wordt uitgevoerd zodra de AI hetzelfde verzoek opnieuw stuurt.',
  'AI 사용 요청을 거부했습니다.': 'Het verzoek van de AI is geweigerd.',
  'AI 사용 승인': 'AI-gebruik goedkeuren',
  'Claude의 Code 탭(로컬)에서는 /mcp로 연결을, /tmbl로 사용 안내를 확인하세요. Chat 탭에서는 + → 커넥터를 여세요.':
      'Controleer in het Code-tabblad van Claude (lokaal) de verbinding met /mcp en de uitleg met /tmbl. Open in het Chat-tabblad + → Connectoren.',
  '연결을 켠 뒤 AI의 새 대화에서 ‘Tamberlyn 데이터 이름을 확인해 줘’라고 요청하세요.':
      'Vraag de AI na het verbinden in een nieuw gesprek: ‘Controleer de namen van mijn Tamberlyn-gegevens’.',
  '{name} 사용 안내': '{name} gebruiken',
  '연결됨': 'Verbonden',
  '설치되지 않음': 'Niet geïnstalleerd',
  '{name} 연결 ({place})': '{name} verbinden ({place})',
  '연결 중…': 'Verbinden…',
  '해제 중…': 'Verbinding verbreken…',
  '찾는 중…': 'Zoeken…',
  '다시 찾기': 'Opnieuw zoeken',
  '내 컴퓨터에서 AI 찾기': 'AI-apps op deze computer zoeken',
  '아직 연결할 AI를 찾지 못했습니다. AI 앱을 설치한 뒤 다시 찾기를 누르세요.':
      'Nog geen AI-app gevonden om te verbinden. Installeer er een en klik dan op Opnieuw zoeken.',
  '모두 연결': 'Alles verbinden',
  '내 컴퓨터의 AI': 'AI op deze computer',
  '앱과 웹에서 이 PC의 금고를 사용합니다.':
      'Gebruik de kluis van deze pc vanuit de app en het web.',
  '연결하기': 'Verbinden',
  '30초 안에 연결을 확인하지 못했습니다. 연결 프로그램은 계속 실행될 수 있습니다. 터널 ID·실행용 키의 Read/Use 권한과 인터넷 연결을 확인한 뒤 ‘상태 새로고침’을 누르거나 연결을 해제하세요.':
      'De verbinding kon niet binnen 30 seconden worden bevestigd. Het verbindingsprogramma blijft mogelijk draaien. Controleer de tunnel-ID, de Read/Use-rechten van de runtimesleutel en de internetverbinding, en klik dan op ‘Status vernieuwen’ of verbreek de verbinding.',
  '확인 중…': 'Controleren…',
  '다시 연결': 'Opnieuw verbinden',
  'ChatGPT 요청 확인됨': 'ChatGPT-verzoeken ontvangen',
  'ChatGPT에서 Tamberlyn를 선택해 상태 확인을 요청하세요.':
      'Kies in ChatGPT Tamberlyn en vraag om de status te controleren.',
  '연결용 API 키 저장됨': 'API-sleutel voor verbinding opgeslagen',
  '연결용 API 키가 필요합니다': 'Er is een API-sleutel voor de verbinding nodig',
  '연결 해제': 'Verbinding verbreken',
  'ChatGPT 연결을 해제할까요?': 'Verbinding met ChatGPT verbreken?',
  '연결 관리': 'Verbinding beheren',
  '금고를 잠그면 연결이 멈추고, 열면 자동으로 다시 연결됩니다.':
      'Als je de kluis vergrendelt, stopt de verbinding; bij ontgrendelen wordt automatisch opnieuw verbonden.',
  '연결 정보 변경': 'Verbindingsgegevens wijzigen',
  '상태 새로고침': 'Status vernieuwen',
  'ChatGPT 열기': 'ChatGPT openen',
  '1. OpenAI에서 준비': '1. Voorbereiden bij OpenAI',
  '2. 이 PC에 연결': '2. Deze pc verbinden',
  '3. ChatGPT에 추가': '3. Toevoegen aan ChatGPT',
  '터널 ID': 'Tunnel-ID',
  '새 키 입력': 'Nieuwe sleutel invoeren',
  '연결용 API 키': 'API-sleutel voor verbinding',
  '공식 연결 프로그램을 준비하는 중입니다. 잠시 기다려 주세요.':
      'Het officiële verbindingsprogramma wordt voorbereid. Even geduld.',
  'OpenAI Platform에서 터널을 만들고 ChatGPT 워크스페이스와 연결하세요. 터널 ID와 그 터널을 사용할 수 있는 런타임 API 키를 준비하세요.':
      'Maak een tunnel aan op het OpenAI Platform en koppel die aan je ChatGPT-werkruimte. Houd de tunnel-ID en een runtime-API-sleutel die de tunnel mag gebruiken bij de hand.',
  'OpenAI 터널 설정 열기': 'OpenAI-tunnelinstellingen openen',
  '런타임 API 키': 'Runtime-API-sleutel',
  '다음': 'Volgende',
  '변경하고 연결': 'Wijzigen en verbinden',
  '설치하고 연결': 'Installeren en verbinden',
  '기존 키는 저장되어 있습니다. 변경할 때만 새 키를 입력하세요.':
      'De huidige sleutel is opgeslagen. Voer alleen een nieuwe sleutel in om hem te wijzigen.',
  'OpenAI에서 발급한 터널 연결용 키를 입력하세요. AI 대화에 보내지 마세요.':
      'Voer de tunnelsleutel in die OpenAI heeft uitgegeven. Plak hem nooit in een AI-gesprek.',
  'ChatGPT의 개발자 모드를 켜고 Plugins에서 연결을 추가하세요. Connection → Tunnel에서 같은 터널을 고른 뒤 새 일반 Chat에서 도구를 선택하세요. 앱과 웹에서 같은 계정을 사용하세요.':
      'Zet de ontwikkelaarsmodus van ChatGPT aan en voeg onder Plugins een verbinding toe. Kies onder Connection → Tunnel dezelfde tunnel en selecteer daarna de tool in een nieuwe gewone Chat. Gebruik in de app en op het web hetzelfde account.',
  '완료': 'Klaar',
  'ChatGPT 연결 설정': 'ChatGPT instellen',
  '허용 해제': 'Intrekken',
  '파일 읽기': 'Bestanden lezen',
  '파일 수정': 'Bestanden wijzigen',
  '명령 실행': 'Opdrachten uitvoeren',
  '프로젝트 허용': 'Project toestaan',
  '프로젝트': 'Projecten',
  '기본은 꺼짐입니다. 허용한 AI가 선택한 폴더의 파일을 읽고, 선택에 따라 수정하거나 명령을 실행합니다. 파일 내용과 실행 로그는 AI 서비스로 전달됩니다. 잠금·연결 해제·앱 종료 시 권한이 해제되고 실행 중인 명령도 끝납니다.': 'Standaard uit. De AI die je toestaat, leest de bestanden van de gekozen map en wijzigt ze of voert opdrachten uit als je dat kiest. Bestandsinhoud en uitvoerlogboeken gaan naar de AI-dienst. Vergrendelen, de verbinding verbreken of de app afsluiten trekt de toegang in en beëindigt lopende opdrachten.',
  '연결 이름': 'Naam van de verbinding',
  '동의하고 폴더 선택': 'Akkoord en map kiezen',
  '선택한 AI가 이 폴더의 파일을 읽습니다. 파일 내용과 실행 결과는 AI 서비스로 전송됩니다.':
      'De gekozen AI leest de bestanden van deze map. Bestandsinhoud en resultaten worden naar de AI-dienst gestuurd.',
  '명령 실행을 켜면 AI가 내 권한으로 프로그램을 실행해 다른 폴더와 인터넷에도 접근할 수 있습니다. 금고의 비밀값은 자동으로 제공하지 않습니다.':
      'Met opdrachten aan voert de AI programma’s uit met jouw rechten en kan hij andere mappen en het internet bereiken. De geheime waarden van de kluis worden niet automatisch gegeven.',
  '승인 대기 {count}건': '{count} wachten op goedkeuring',
  '승인 카드 열기': 'Goedkeuringskaart openen',
  '모든 요청 자동 승인': 'Alle verzoeken automatisch goedkeuren',
  '자동 승인을 켰습니다. AI 접근이 켜진 데이터의 요청은 묻지 않고 허용됩니다.':
      'Automatische goedkeuring staat aan. Verzoeken voor gegevens met AI-toegang worden zonder vragen toegestaan.',
  '자동 승인을 껐습니다. 자동으로 만들어진 승인을 모두 회수했습니다.':
      'Automatische goedkeuring staat uit. Alle goedkeuringen die ze maakte, zijn ingetrokken.',
  'AI 접근이 켜진 데이터의 요청을 묻지 않고 허용합니다.':
      'Staat verzoeken voor gegevens met AI-toegang toe zonder te vragen.',
  '켜기': 'Aanzetten',
  '켜면 ‘AI 접근’이 켜진 데이터에 대한 AI의 사용 요청을 승인 카드 없이 바로 허용합니다. 값을 어느 서비스에 보내고 어느 프로그램에 넣을지는 AI가 정합니다.':
      'Als dit aan staat, worden AI-verzoeken voor gegevens met ‘AI-toegang’ meteen toegestaan, zonder goedkeuringskaart. De AI bepaalt naar welke dienst de waarde gaat en welk programma hem krijgt.',
  '신뢰하는 AI와 작업에서만 쓰고, 필요한 동안만 켜 두세요. 환경 변수·임시 파일로 실행에 넣으면 그 프로그램은 값을 그대로 받습니다.':
      'Gebruik dit alleen met AI en werk die je vertrouwt, en alleen zolang het nodig is. Een programma dat de waarde via een omgevingsvariabele of tijdelijk bestand krijgt, ontvangt hem ongewijzigd.',
  '프록시·대신 보내기에서도, 허용한 서비스에 값을 저장하면 AI가 다른 경로로 다시 읽을 수 있습니다. 신뢰하는 프로그램과 요청만 허용하세요.':
      'Ook met de proxy of het versturen namens jou kan de AI een waarde die bij een toegestane dienst is opgeslagen via een andere weg teruglezen. Sta alleen programma’s en verzoeken toe die je vertrouwt.',
  '전달된 값은 되돌릴 수 없습니다. 이 설정을 켠 동안 일어나는 일의 책임은 사용자에게 있으며, Tamberlyn는 그로 인한 손해에 책임지지 않습니다.':
      'Een doorgegeven waarde kan niet worden teruggehaald. Je bent zelf verantwoordelijk voor wat er gebeurt zolang dit aan staat; Tamberlyn is niet aansprakelijk voor de schade die daaruit voortvloeit.',
  '자동 승인은 승인 목록에 ‘자동 승인’으로 표시되고, 이 설정을 끄면 모두 회수됩니다.':
      'Automatische goedkeuringen staan in de lijst als ‘Automatische goedkeuring’ en worden allemaal ingetrokken als je dit uitzet.',
  '이해했고 동의합니다.': 'Ik begrijp het en ga akkoord.',
  '승인 목록을 불러오지 못했습니다. 잠금을 풀었는지 확인하고 다시 여세요.':
      'De goedkeuringen konden niet worden geladen. Controleer of de kluis ontgrendeld is en open dit opnieuw.',
  '아직 승인이 없습니다. AI가 데이터를 처음 쓰려 할 때 승인 카드가 뜹니다.':
      'Nog geen goedkeuringen. Er verschijnt een goedkeuringskaart zodra een AI je gegevens voor het eerst wil gebruiken.',
  '승인 회수': 'Goedkeuring intrekken',
  '승인': 'Goedkeuringen',
  '최근 실행 {count}건': '{count} recente uitvoeringen',
  'AI가 요청한 작업의 실행 결과입니다. 비밀값이 출력된 경우, 여기서는 값을 가려 보여주고 AI에는 해당 로그 전체를 보내지 않습니다.':
      'Resultaten van uitvoeringen waar de AI om vroeg. Als er een geheim is afgedrukt, wordt het hier gemaskeerd en wordt het hele logboek niet naar de AI gestuurd.',
  '다른 연결이 없습니다.': 'Er zijn geen andere verbindingen.',
  '현재 금고 외의 Tamberlyn 연결': 'Tamberlyn-verbindingen buiten deze kluis',
  '다른 금고에서 쓰는 등록일 수 있습니다. 선택한 AI 앱의 등록만 제거하며 금고와 승인, 저장된 키는 지우지 않습니다.':
      'Dit kunnen registraties zijn die een andere kluis gebruikt. Alleen de registratie van de gekozen AI-app wordt verwijderd; kluizen, goedkeuringen en opgeslagen sleutels blijven.',
  '등록 제거': 'Registratie verwijderen',
  '다른 연결 확인': 'Andere verbindingen controleren',
  'AI 연결 복구': 'AI-verbinding herstellen',
  '이 금고에 없는 연결 요청': 'Verzoeken van verbindingen die niet in deze kluis staan',
  '이전 등록이거나 다른 금고의 연결일 수 있습니다. 현재 연결의 등록 ID를 AI 앱에서 선택하세요. 재연결만으로 권한이 생기지 않습니다.':
      'Dit kunnen oude registraties of verbindingen van een andere kluis zijn. Kies in de AI-app de registratie-ID van de huidige verbinding. Alleen opnieuw verbinden geeft geen rechten.',
  '예: 다른 AI 앱': 'Bijv. een andere AI-app',
  '연결 만들기': 'Verbinding maken',
  '연결 문제 해결·직접 등록': 'Probleemoplossing en handmatige registratie',
  '연결이 안 될 때 등록을 복구하거나, 목록에 없는 AI를 직접 추가합니다.':
      'Herstel een registratie die geen verbinding maakt, of voeg een AI toe die niet in de lijst staat.',
  '다른 AI 직접 연결': 'Andere AI handmatig verbinden',
  '목록에 없는 AI 앱은 연결을 만든 뒤 표시되는 실행 파일과 인자를 그 앱의 MCP 설정에 등록하세요. 연결 ID는 비밀이 아닙니다.':
      'Maak voor een AI-app die niet in de lijst staat een verbinding en registreer het getoonde programma en de argumenten in de MCP-instellingen van die app. De verbindings-ID is niet geheim.',
  'AI에 관리자·무제한 명령 실행·파일·화면·클립보드·메모리 접근 권한을 주거나 OS가 탈취되면 Tamberlyn 밖의 접근을 막을 수 없습니다. 침해가 의심되면 연결을 끄고 비밀을 교체하세요.':
      'Als een AI beheerdersrechten, onbeperkte opdrachten of toegang tot bestanden, scherm, klembord of geheugen heeft, of als het systeem zelf is overgenomen, kan Tamberlyn toegang buiten zichzelf niet tegenhouden. Vermoed je een inbraak, verbreek dan de verbinding en vervang je geheimen.',
  '등록 ID': 'Registratie-ID',
  '최근 요청': 'Laatste verzoek',
  '새 데이터에 자동으로 AI 접근 허용': 'AI-toegang automatisch toestaan voor nieuwe gegevens',
  '모든 데이터에 AI 접근을 허용할까요?': 'AI-toegang toestaan voor alle gegevens?',
  '이 금고의 모든 데이터에 AI 접근을 켭니다. 이름과 설명이 연결된 AI에게 보이며, 값을 쓰려면 여전히 작업 승인이 필요합니다. 켠 뒤에 원하지 않는 데이터만 하나씩 다시 끄면 됩니다.':
      'Zet AI-toegang aan voor alle gegevens in deze kluis. Namen en beschrijvingen worden zichtbaar voor de verbonden AI; voor het gebruik van een waarde is nog steeds goedkeuring nodig. Zet het daarna weer uit voor de gegevens die je niet wilt delen.',
  '모두 허용': 'Alles toestaan',
  '모든 데이터의 AI 접근을 끌까요?': 'AI-toegang uitzetten voor alle gegevens?',
  '이 금고의 모든 데이터에서 AI 접근을 끕니다. 이후 AI는 이름도 볼 수 없습니다. 이미 전달된 값은 회수되지 않습니다.':
      'Zet AI-toegang uit voor alle gegevens in deze kluis. De AI ziet daarna zelfs de namen niet meer. Al doorgegeven waarden worden niet teruggehaald.',
  '모두 해제': 'Alles uitzetten',
  '데이터 {count}개에 AI 접근을 허용했습니다.': 'AI-toegang toegestaan voor {count} gegevens.',
  '데이터 {count}개의 AI 접근을 껐습니다.': 'AI-toegang uitgezet voor {count} gegevens.',
  'AI가 사용할 수 있는 데이터: {count}개': 'Gegevens die AI kan gebruiken: {count}',

  // native sentences of the AI commands
  '등록했습니다. Claude Code의 새 대화에서 tamberlyn 도구가 보입니다.':
      'Geregistreerd. De tamberlyn-tools verschijnen in een nieuw Claude Code-gesprek.',
  '등록했습니다. Claude 앱을 완전히 종료했다가 다시 열면 새 대화에서 tamberlyn 도구가 보입니다.': 'Geregistreerd. Sluit de Claude-app volledig af en open hem opnieuw; de tamberlyn-tools verschijnen in een nieuw gesprek.',
  'Codex에 등록했습니다. 새 대화에서 사용할 수 있습니다. 일반 Chat은 ChatGPT 연결에서 설정하세요.':
      'Geregistreerd in Codex. Bruikbaar in een nieuw gesprek. Stel voor gewone chats de ChatGPT-verbinding in.',
  '실행기를 사용할 수 없습니다': 'De uitvoerder is niet beschikbaar',
  '승인 목록을 열지 못했습니다': 'De goedkeuringslijst kon niet worden geopend',
  '승인 요청이 이미 끝났거나 만료되었습니다': 'Het goedkeuringsverzoek is al afgelopen of verlopen',
  '승인 요청을 확인하지 못했습니다': 'Het goedkeuringsverzoek kon niet worden gecontroleerd',
  '승인 요청이 손상되었습니다': 'Het goedkeuringsverzoek is beschadigd',
  '승인을 저장하지 못했습니다': 'De goedkeuring kon niet worden opgeslagen',
  'AI 연결을 확인하세요': 'Controleer de AI-verbinding',
  'AI 연결의 입력 범위를 확인하세요': 'Controleer de invoer van de AI-verbinding',
  'AI 연결 보안 저장소를 사용할 수 없습니다':
      'De beveiligde opslag van de AI-verbinding is niet beschikbaar',
  'AI 연결 저장에 실패했습니다': 'De AI-verbinding kon niet worden opgeslagen',
  'AI 연결 보안 저장소를 확인하세요': 'Controleer de beveiligde opslag van de AI-verbinding',
  'AI 연결 정리에 실패했습니다': 'De AI-verbinding kon niet worden opgeruimd',
  'AI 권한은 회수했습니다. 이 PC의 AI 앱 등록과 보안 저장소 정리를 확인하세요.':
      'De AI-toegang is ingetrokken. Controleer de registraties van AI-apps en de beveiligde opslag op deze pc.',
  'AI 호스트 종류를 확인하세요': 'Controleer het soort AI-host',
  'AI 호스트 위치를 확인하세요': 'Controleer de locatie van de AI-host',
  'AI 연결 프로그램 경로를 표시할 수 없습니다':
      'Het pad van het AI-verbindingsprogramma kan niet worden getoond',
  '이 정보에 작업을 허용할 수 없습니다': 'Deze bewerking kan voor dit item niet worden toegestaan',
  '승인 개수 상한에 도달했습니다': 'Het maximale aantal goedkeuringen is bereikt',
  '아직 사용할 수 없는 명령입니다: ': 'Deze opdracht is nog niet beschikbaar: ',
  '한 레코드의 정보가 120개를 넘게 되어 금고를 합치지 못했습니다':
      'De kluizen konden niet worden samengevoegd: één record zou meer dan 120 items bevatten',
  '폴더나 레코드가 금고 규칙에 맞지 않게 되어 금고를 합치지 못했습니다':
      'De kluizen konden niet worden samengevoegd: een map of record zou de regels van de kluis overtreden',
  '정보 이름이나 값이 금고 규칙에 맞지 않게 되어 금고를 합치지 못했습니다':
      'De kluizen konden niet worden samengevoegd: de naam of waarde van een item zou de regels van de kluis overtreden',
  '같은 정보가 두 곳에 들어가게 되어 금고를 합치지 못했습니다':
      'De kluizen konden niet worden samengevoegd: hetzelfde item zou op twee plaatsen staan',
  '관리 번호가 겹치는 정보가 생겨 금고를 합치지 못했습니다':
      'De kluizen konden niet worden samengevoegd: twee items zouden hetzelfde beheernummer hebben',
});
