// Polish. Keys are the Korean source texts.
export default Object.freeze(
    {
      // frame and transport
      '다시 시도': 'Spróbuj ponownie',
      '업데이트 중…': 'Aktualizowanie…',
      '저장한 정보는 그대로 유지됩니다.': 'Zapisane dane pozostaną bez zmian.',
      '데이터 목록을 불러오지 못했습니다': 'Nie udało się wczytać danych',
      '취소': 'Anuluj',
      '비밀번호 보기': 'Pokaż hasło',
      '입력값이 유효하지 않습니다: ': 'Nieprawidłowe dane wejściowe: ',
      '입력값이 유효하지 않습니다': 'Nieprawidłowe dane wejściowe',
      '요청을 안전하게 처리하지 못했습니다.': 'Nie udało się bezpiecznie obsłużyć żądania.',
      '앱 창 밖에서는 명령을 보낼 수 없습니다.': 'Polecenia można wysyłać tylko z okna aplikacji.',
      '한국어': '한국어',

      // native sentences
      '앱을 종료하고 있습니다': 'Aplikacja jest zamykana',
      '금고 상태를 안전하게 가져오지 못했습니다': 'Nie udało się bezpiecznie odczytać stanu sejfu',
      '운영체제가 잠겨 금고를 잠갔습니다': 'Sejf został zablokowany, ponieważ zablokowano system',
      '인증 또는 금고 무결성 검증에 실패했습니다':
          'Uwierzytelnianie lub weryfikacja integralności sejfu nie powiodły się',
      '입력 시도가 반복되어 잠시 대기해야 합니다': 'Zbyt wiele prób. Poczekaj chwilę',
      '감사 체인이 손상되었습니다': 'Łańcuch audytu jest uszkodzony',
      '잠금 상태 보안 저널이 손상되었습니다':
          'Dziennik bezpieczeństwa stanu zablokowanego jest uszkodzony',
      '운영체제 보안 저장소에서 저널 키를 열 수 없습니다':
          'Nie można otworzyć klucza dziennika z bezpiecznego magazynu systemu',
      '금고가 잠겨 있습니다': 'Sejf jest zablokowany',
      '요청한 정보를 찾을 수 없습니다': 'Nie znaleziono żądanego elementu',
      '같은 이름의 정보가 여러 개입니다': 'Kilka elementów ma tę samą nazwę',
      '이 정보는 AI 접근이 꺼져 있습니다': 'Dostęp AI jest wyłączony dla tego elementu',
      '지원하지 않거나 손상된 금고 형식입니다': 'Format sejfu jest nieobsługiwany lub uszkodzony',
      'KDF 매개변수가 허용 범위를 벗어났습니다':
          'Parametry wyprowadzania klucza są poza dozwolonym zakresem',
      '금고 경로가 안전하지 않습니다': 'Ścieżka sejfu nie jest bezpieczna',
      '금고가 다른 프로세스에서 사용 중입니다': 'Sejf jest używany przez inny proces',
      '운영체제 보안 저장소를 사용할 수 없어 금고를 열 수 없습니다':
          'Nie można otworzyć sejfu, ponieważ bezpieczny magazyn systemu jest niedostępny',
      '이 기기에 금고 검증 기록이 없습니다. 원본 파일을 보존하고 새 PC나 빈 저장소에서 ‘백업 파일로 금고 가져오기’를 사용하세요. 백업 당시 마스터 비밀번호가 필요합니다':
          'To urządzenie nie ma zapisu weryfikacyjnego sejfu. Zachowaj oryginalny plik i użyj opcji ‘Importuj sejf z pliku kopii zapasowej’ na nowym komputerze lub w pustym magazynie. Potrzebne będzie hasło główne z czasu wykonania kopii',
      '금고 rollback 또는 보안 anchor 불일치를 감지했습니다':
          'Wykryto wycofanie sejfu do starszej wersji lub niezgodność kotwicy bezpieczeństwa',
      '암호화 백업 복구 검증에 실패했습니다':
          'Weryfikacja zaszyfrowanej kopii zapasowej do przywrócenia nie powiodła się',
      '보안 재설정 저장에 실패해 이전 금고가 유지됩니다. 이전 비밀번호로 여세요. 변경 전 백업은 vault/backups에 보존됩니다':
          'Nie udało się zapisać resetu zabezpieczeń, więc zachowano poprzedni sejf. Otwórz go poprzednim hasłem. Kopia zapasowa sprzed zmiany jest przechowywana w vault/backups',
      '새 금고 파일은 확인했지만 보안 재설정이 완료되지 않았습니다. 새 비밀번호로 다시 열어 이전 신원 회수를 완료하세요. 금고와 vault/backups의 변경 전 백업을 삭제하지 마세요':
          'Nowy plik sejfu został zweryfikowany, ale reset zabezpieczeń nie został ukończony. Otwórz sejf ponownie nowym hasłem, aby dokończyć odwołanie poprzedniej tożsamości. Nie usuwaj sejfu ani kopii zapasowej sprzed zmiany w vault/backups',
      '보안 재설정 저장 결과를 확인할 수 없습니다. 금고와 vault/backups의 변경 전 백업을 삭제하지 마세요. 저장 장치를 확인한 뒤 앱을 다시 실행하고 새 비밀번호, 이전 비밀번호 순서로 확인하세요':
          'Nie można potwierdzić wyniku zapisu resetu zabezpieczeń. Nie usuwaj sejfu ani kopii zapasowej sprzed zmiany w vault/backups. Sprawdź nośnik danych, uruchom ponownie aplikację i spróbuj najpierw nowego hasła, a potem poprzedniego',
      '저장 공간 오류': 'Błąd zapisu danych',
      '직렬화 형식 오류': 'Błąd serializacji',
      '암호 연산 오류': 'Błąd operacji kryptograficznej',
      '금고가 이미 초기화되었습니다': 'Sejf już istnieje',
      '금고 이름은 1~200바이트여야 합니다': 'Nazwa sejfu musi mieć od 1 do 200 bajtów',
      '마스터 비밀번호는 10자 이상이어야 합니다': 'Hasło główne musi mieć co najmniej 10 znaków',
      '마스터 비밀번호가 너무 깁니다': 'Hasło główne jest za długie',
      '같은 문자나 짧은 패턴을 반복한 비밀번호는 사용할 수 없습니다':
          'Nie można użyć hasła, które powtarza jeden znak lub krótki wzorzec',
      '연속 숫자나 키보드 배열 대신 고유한 암호문구를 입력하세요':
          'Zamiast ciągów cyfr lub rzędów klawiatury użyj własnego hasła-frazy',
      '올바른 문자로 비밀번호를 입력하세요': 'Wpisz hasło, używając prawidłowych znaków',
      '흔히 쓰이는 비밀번호입니다. 다른 고유한 암호문구를 입력하세요':
          'To popularne hasło. Wpisz inne, własne hasło-frazę',
      '폴더를 찾을 수 없습니다': 'Nie znaleziono folderu',
      '레코드 이름을 확인하세요': 'Sprawdź nazwę rekordu',
      '정보 개수를 확인하세요': 'Sprawdź liczbę elementów',
      '중복된 정보가 있습니다': 'Istnieją zduplikowane elementy',
      '정보를 찾을 수 없습니다': 'Nie znaleziono elementu',
      '정보가 변경되었습니다. 다시 확인하세요': 'Element się zmienił. Sprawdź go ponownie',
      '정보 값 크기가 유효하지 않습니다': 'Rozmiar wartości jest nieprawidłowy',
      '정보 이름 또는 설명이 유효하지 않습니다': 'Nazwa lub opis są nieprawidłowe',
      '숫자 정보는 숫자만 넣을 수 있습니다': 'Element liczbowy może zawierać tylko cyfry',
      '날짜 정보는 YYYY-MM-DD 형식이어야 합니다': 'Element daty musi mieć format YYYY-MM-DD',
      '데이터를 확인하세요': 'Sprawdź dane',
      '검색 요청 범위가 유효하지 않습니다': 'Zakres wyszukiwania jest nieprawidłowy',
      '검색이 변경되었습니다. 다시 입력해 주세요': 'Wyszukiwanie się zmieniło. Wpisz je ponownie',
      '백업 파일명이 유효하지 않습니다': 'Nazwa pliku kopii zapasowej jest nieprawidłowa',
      '레코드별 이미지 상한을 초과했습니다': 'Przekroczono limit obrazów w rekordzie',
      '이미지 크기는 10MiB 이하여야 합니다.': 'Obraz może mieć najwyżej 10 MiB.',
      '파일 내용을 읽지 못했습니다': 'Nie udało się odczytać zawartości pliku',
      '이미지 파일은 1바이트~10MiB여야 합니다': 'Plik obrazu musi mieć od 1 bajtu do 10 MiB',
      '이미지 형식을 판별하지 못했습니다': 'Nie udało się rozpoznać formatu obrazu',
      '지원하지 않는 이미지 형식입니다': 'Ten format obrazu nie jest obsługiwany',
      '파일 내용과 선언된 이미지 형식이 다릅니다':
          'Zawartość pliku nie odpowiada zadeklarowanemu formatowi obrazu',
      '이미지 크기 헤더가 유효하지 않습니다': 'Nagłówek rozmiaru obrazu jest nieprawidłowy',
      '이미지 크기 계산이 범위를 벗어났습니다': 'Obliczony rozmiar obrazu wykracza poza zakres',
      '이미지 크기가 허용 범위를 벗어났습니다': 'Wymiary obrazu są poza dozwolonym zakresem',
      '이미지 디코딩이 보안 상한 내에서 완료되지 않았습니다':
          'Nie udało się zdekodować obrazu w granicach bezpieczeństwa',
      '이미지 헤더와 디코딩 크기가 다릅니다': 'Rozmiar zdekodowanego obrazu różni się od nagłówka',
      '디코딩된 이미지가 메모리 상한을 초과했습니다': 'Zdekodowany obraz przekracza limit pamięci',
      '이미지 이름이 유효하지 않습니다': 'Nazwa obrazu jest nieprawidłowa',

      // sorting and kinds
      '기본': 'Domyślnie',
      '최신순': 'Od najnowszych',
      '과거순': 'Od najstarszych',
      '자주 쓰는 순': 'Najczęściej używane',
      '덜 쓰는 순': 'Najrzadziej używane',
      '이름순': 'Nazwa (A–Z)',
      '역이름순': 'Nazwa (Z–A)',
      '비밀번호': 'Hasło',
      'API 키': 'Klucz API',
      '숫자': 'Liczba',
      '날짜': 'Data',
      '텍스트': 'Tekst',

      // templates
      '사업자 기본 정보': 'Podstawowe dane firmy',
      '세금계산서·입점 서류·고객 안내에 반복해서 쓰는 사업자 정보입니다.':
          'Dane firmy, których wciąż używasz na fakturach, w dokumentach dla marketplace’ów i w komunikatach dla klientów.',
      '사업자명': 'Nazwa firmy',
      '사업자 등록번호': 'Numer rejestrowy firmy',
      '대표자명': 'Reprezentant',
      '사업장 주소': 'Adres siedziby',
      '고객 지원 이메일': 'E-mail pomocy technicznej',
      '고객 지원 전화': 'Telefon pomocy technicznej',
      '세금 식별번호': 'Numer identyfikacji podatkowej',
      '해당하는 경우 입력하세요.': 'Wypełnij, jeśli dotyczy.',
      '네이버 스마트스토어': 'Naver Smart Store',
      '스마트스토어 운영에 필요한 계정과 스토어 정보입니다.':
          'Konto i dane sklepu potrzebne do prowadzenia Smart Store.',
      '판매자 ID': 'ID sprzedawcy',
      '스토어 주소': 'Adres URL sklepu',
      '정산 계좌': 'Konto do wypłat',
      '은행·계좌번호·예금주': 'Bank, numer konta, właściciel',
      '쿠팡 Wing': 'Coupang Wing',
      '쿠팡 판매자센터 로그인과 업체 정보입니다.':
          'Dane logowania i dane firmy w centrum sprzedawcy Coupang.',
      'Wing 로그인 ID': 'ID logowania Wing',
      '업체 코드': 'Kod dostawcy',
      '판매 페이지 주소': 'Adres URL strony sprzedaży',
      'Amazon 판매 계정의 로그인과 식별 정보입니다.':
          'Dane logowania i identyfikatory konta sprzedawcy Amazon.',
      '계정 이메일': 'E-mail konta',
      'Apple 개발자 계정과 팀 식별 정보입니다.':
          'Konto deweloperskie Apple i identyfikatory zespołu.',
      '앱별 비밀번호': 'Hasło dla aplikacji',
      '자동화 도구용 app-specific password': 'Hasło dla aplikacji do narzędzi automatyzacji',
      'Google Play 개발자 계정 정보입니다.': 'Konto deweloperskie Google Play.',
      '개발자 ID': 'ID dewelopera',
      '결제 API (Dodo Payments)': 'API płatności (Dodo Payments)',
      'Dodo Payments 키를 보관하는 템플릿입니다. 현재 Dodo용 AI 실행 작업은 지원하지 않습니다.':
          'Szablon do przechowywania kluczy Dodo Payments. Uruchomienia AI dla Dodo nie są jeszcze obsługiwane.',
      'Dodo Payments 서버용 비밀 키. 보관용이며 현재 AI 실행 작업은 지원하지 않습니다.':
          'Tajny klucz serwerowy Dodo Payments. Tylko do przechowywania; uruchomienia AI nie są jeszcze obsługiwane.',
      '웹훅 서명의 로컬 HMAC 검증용이라 창구로 쓸 수 없고 사람이 복사해 넣습니다.':
          'Służy do lokalnej weryfikacji podpisów webhooków przez HMAC, więc nie można go używać przez aplikację; człowiek kopiuje go ręcznie.',
      '일반 로그인': 'Logowanie',
      '웹사이트·서비스 하나의 로그인 정보입니다.': 'Dane logowania do jednej witryny lub usługi.',
      '사이트': 'Witryna',
      '주소 또는 서비스 이름': 'Adres lub nazwa usługi',
      '아이디': 'Nazwa użytkownika',
      '잘못된 템플릿 키: ': 'Nieprawidłowy klucz szablonu: ',
      '중복 템플릿 키: ': 'Zduplikowany klucz szablonu: ',
      '템플릿 이름 오류: ': 'Błąd nazwy szablonu: ',
      '필드 개수 오류: ': 'Błąd liczby pól: ',
      '필드 이름 오류: ': 'Błąd nazwy pola: ',
      '중복 필드 이름: ': 'Zduplikowana nazwa pola: ',
      '필드 설명 오류: ': 'Błąd opisu pola: ',

      // editors
      '값 보기': 'Pokaż wartość',
      'AI 접근': 'Dostęp AI',
      '예: 사업자등록번호, Dodo API 키': 'Np. NIP, klucz API Dodo',
      '저장': 'Zapisz',
      '“{name}” 데이터를 저장했습니다.': 'Zapisano „{name}”.',
      '이름': 'Nazwa',
      '값': 'Wartość',
      '설명 (선택)': 'Opis (opcjonalnie)',
      '폴더': 'Foldery',
      '데이터 추가': 'Dodaj dane',
      '데이터 제거': 'Usuń dane',
      '예: Dodo Payments, 쿠팡 판매자': 'Np. Dodo Payments, sprzedawca Coupang',
      '데이터 {count}개': 'Elementy: {count}',
      '데이터': 'Dane',
      '“{name}” 그룹을 저장했습니다.': 'Zapisano grupę „{name}”.',
      '그룹 이름': 'Nazwa grupy',
      '＋ 데이터 추가': '＋ Dodaj dane',
      '새 그룹': 'Nowa grupa',
      '이 템플릿으로 그룹 만들기': 'Utwórz grupę z tego szablonu',
      '템플릿': 'Szablony',
      '닫기': 'Zamknij',

      // create and unlock
      '10자 이상의 기억할 수 있는 암호문구':
          'Łatwe do zapamiętania hasło-fraza o długości co najmniej 10 znaków',
      '한 번 더 입력': 'Wpisz jeszcze raz',
      '암호화 금고 만들기': 'Utwórz zaszyfrowany sejf',
      'Wi-Fi로 금고 가져오기': 'Importuj sejf przez Wi-Fi',
      '백업 파일로 금고 가져오기': 'Importuj sejf z pliku kopii zapasowej',
      '비밀번호가 일치하지 않습니다.': 'Hasła nie są zgodne.',
      '마스터 비밀번호': 'Hasło główne',
      '비밀번호 확인': 'Potwierdź hasło',
      'Tamberlyn 시작하기': 'Pierwsze kroki z Tamberlyn',
      '마스터 비밀번호는 금고를 열고 보관한 정보를 꺼내 쓸 때 필요하며, 잊어버리면 복구할 수 없으니 주의하세요.':
          'Hasło główne jest potrzebne do otwarcia sejfu i korzystania z jego zawartości. Jeśli je zapomnisz, nie da się go odzyskać, więc uważaj.',
      '다른 PC에서 쓰던 금고나 저장해 둔 백업 파일이 있나요? 보관했던 정보를 이 컴퓨터로 가져오세요. 그 기기를 켤 수 있으면 코드 하나로 바로 불러올 수도 있습니다.':
          'Masz sejf z innego komputera lub zapisany plik kopii zapasowej? Przenieś swoje dane na ten komputer. Jeśli możesz włączyć tamto urządzenie, wystarczy jeden kod, aby przenieść wszystko bezpośrednio.',
      '비밀번호 입력': 'Wpisz hasło',
      '금고 열기': 'Otwórz sejf',
      '반복 입력으로 잠시 대기 중입니다. {seconds}초 후 다시 시도하세요.':
          'Zbyt wiele prób. Spróbuj ponownie za {seconds} s.',
      '불러오는 중…': 'Wczytywanie…',
      '금고가 잠겨 있어요': 'Sejf jest zablokowany',
      '마스터 비밀번호는 이 기기 밖으로 전송되지 않습니다.':
          'Hasło główne nigdy nie opuszcza tego urządzenia.',
      '백업에서 복구': 'Przywróć z kopii zapasowej',

      // fields
      '동영상 파일': 'Plik wideo',
      '오디오 파일': 'Plik audio',
      '{format} 이미지': 'Obraz {format}',
      '이미지': 'Obraz',
      '(비어 있음)': '(puste)',
      '동영상': 'Wideo',
      '오디오': 'Audio',
      '“{name}” 정보에 AI 접근을 허용했습니다.': 'Zezwolono na dostęp AI do „{name}”.',
      '“{name}” 정보의 AI 접근을 껐습니다.': 'Wyłączono dostęp AI do „{name}”.',
      '비밀 아님': 'Niepoufne',
      '10초 동안 보기': 'Pokaż przez 10 sekund',
      '재생': 'Odtwórz',
      '비밀 아님 · 이미지 보기': 'Niepoufne · Pokaż obraz',
      '이미지 보기': 'Pokaż obraz',
      '{name} 클립보드에 복사': 'Kopiuj {name} do schowka',
      '이미지를 클립보드에 복사했습니다.': 'Skopiowano obraz do schowka.',
      '클립보드에 복사했습니다.': 'Skopiowano do schowka.',
      '파일 저장': 'Zapisz plik',
      '이미지 저장': 'Zapisz obraz',
      '“{name}”을(를) 비밀이 아닌 설정값으로 표시합니다. 이 금고에 연결된 모든 AI가 실제 값을 그대로 읽을 수 있게 됩니다. 앞으로 연결할 AI도 포함됩니다.':
          '„{name}” zostanie oznaczone jako niepoufne ustawienie. Każda AI połączona z tym sejfem będzie mogła odczytać rzeczywistą wartość bez zmian, także AI, które połączysz później.',
      '값이 AI 서비스(Anthropic·OpenAI 등)로 전송되어 대화·결과물에 포함될 수 있습니다. 포트 번호·공개 URL처럼 비밀이 아닌 값에만 쓰세요.':
          'Wartość może zostać wysłana do usług AI (Anthropic, OpenAI i innych) i trafić do rozmów oraz wyników. Używaj tego tylko dla wartości niepoufnych, takich jak numery portów lub publiczne adresy URL.',
      '이미 AI에 전달된 값은 나중에 이 설정을 꺼도 회수되지 않습니다.':
          'Wartości przekazanej już AI nie da się odzyskać, nawet jeśli później wyłączysz to ustawienie.',
      '비밀 아님을 켠 상태로 저장하면 바뀐 값도 공개됩니다.':
          'Gdy „Niepoufne” jest włączone, zmieniona wartość również zostaje udostępniona po zapisaniu.',
      '이해했으며 비밀 아님으로 표시': 'Rozumiem, oznacz jako niepoufne',
      '비밀 아님으로 표시했습니다. AI가 이 값을 그대로 읽습니다.':
          'Oznaczono jako niepoufne. AI odczytuje tę wartość bez zmian.',
      '비밀 아님 표시를 껐습니다. 이미 전달된 값은 회수되지 않습니다.':
          'Wyłączono oznaczenie „Niepoufne”. Wartości już przekazanych nie da się odzyskać.',
      '삭제': 'Usuń',
      '데이터를 삭제할까요?': 'Usunąć te dane?',
      '“{name}” 데이터와 값이 삭제되며 되돌릴 수 없습니다.':
          '„{name}” i jego wartość zostaną usunięte. Tej operacji nie można cofnąć.',
      '데이터 삭제': 'Usuń dane',
      '편집': 'Edytuj',

      // settings frame
      '일반': 'Ogólne',
      '접근 기록': 'Dziennik dostępu',
      '보안': 'Bezpieczeństwo',
      '백업': 'Kopia zapasowa',
      '사용법': 'Jak używać',
      '언어': 'Język',
      '언어를 저장했습니다.': 'Zapisano język.',
      '설정': 'Ustawienia',

      // shell, folders and records
      '여기에 놓으면 폴더 삭제': 'Upuść tutaj, aby usunąć folder',
      '내 데이터 검색': 'Szukaj w moich danych',
      '전체 보기': 'Wszystkie elementy',
      '폴더 추가 및 관리': 'Dodawanie folderów i zarządzanie nimi',
      '금고 잠그기': 'Zablokuj sejf',
      '금고 잠그기 (Ctrl/⌘ + L)': 'Zablokuj sejf (Ctrl/⌘ + L)',
      '끌어서 순서 바꾸기': 'Przeciągnij, aby zmienić kolejność',
      '폴더는 하나 이상 있어야 합니다.': 'Musi istnieć co najmniej jeden folder.',
      '“{name}” 폴더를 삭제할까요?': 'Usunąć folder „{name}”?',
      '이 폴더는 비어 있습니다.': 'Ten folder jest pusty.',
      '이 폴더에는 그룹·데이터 {count}개(데이터 {fields}개)가 있습니다. 데이터까지 지우면 값은 되돌릴 수 없습니다. 폴더만 지우면 안의 내용은 첫 번째 폴더로 옮겨져 그대로 남습니다.':
          'Grupy i elementy w tym folderze: {count} (elementy danych: {fields}). Jeśli usuniesz także dane, wartości nie będzie można odzyskać. Jeśli usuniesz tylko folder, jego zawartość zostanie przeniesiona do pierwszego folderu i pozostanie bez zmian.',
      '폴더 삭제': 'Usuń folder',
      '폴더만 삭제 (내용은 남김)': 'Usuń tylko folder (zachowaj zawartość)',
      '폴더와 내용 모두 삭제': 'Usuń folder wraz z zawartością',
      '“{name}” 폴더와 내용을 삭제했습니다.': 'Usunięto folder „{name}” wraz z zawartością.',
      '“{name}” 폴더를 삭제했습니다. 내용은 첫 번째 폴더로 옮겼습니다.':
          'Usunięto folder „{name}”. Zawartość przeniesiono do pierwszego folderu.',
      '아직 폴더가 없습니다.': 'Nie ma jeszcze folderów.',
      '폴더 이름': 'Nazwa folderu',
      '새 폴더 이름 (예: 사업자 정보, API 키)': 'Nazwa nowego folderu (np. dane firmy, klucze API)',
      '추가': 'Dodaj',
      '정렬': 'Sortuj',
      '이 폴더는 비어 있습니다': 'Ten folder jest pusty',
      '첫 데이터를 넣으세요': 'Dodaj pierwsze dane',
      '사업자등록번호, 스토어 계정, 결제 API 키처럼 다시 쓸 값을 이름과 함께 넣어 두세요.':
          'Zapisz pod nazwą wartości, których używasz wielokrotnie, np. numery rejestrowe, konta sklepów lub klucze API płatności.',
      '관련 데이터는 그룹으로 묶을 수 있습니다.': 'Powiązane dane można łączyć w grupy.',
      '템플릿에서 고르기': 'Wybierz z szablonów',
      '더 보기': 'Pokaż więcej',
      '접기': 'Zwiń',
      '펼치기': 'Rozwiń',

      // search
      '이름·설명·초성으로 검색': 'Szukaj po nazwie, opisie lub początkowych spółgłoskach',
      '값 내용도 검색': 'Szukaj także w wartościach',
      '값 내용에서 일치': 'Dopasowanie w wartości',
      '검색하지 못했습니다. 다시 입력해 주세요.':
          'Wyszukiwanie nie powiodło się. Wpisz je ponownie.',
      '{count}개 검색 결과': 'Wyniki: {count}',
      '검색 결과가 없습니다': 'Brak wyników',
      '검색 중…': 'Wyszukiwanie…',
      '맨 위로': 'Na górę',
      '맨 아래로': 'Na dół',

      // AI screens and the approval dialog
      '거부': 'Odmów',
      '이번만': 'Tylko tym razem',
      '24시간': '24 godziny',
      '7일': '7 dni',
      '30일': '30 dni',
      '항상': 'Zawsze',
      '헤더 {name}': 'Nagłówek {name}',
      '본문': 'Treść',
      '(없음)': '(brak)',
      '쓰기 요청입니다. 이 서비스에 값이 저장되면 AI가 다른 경로로 읽어 값을 되찾을 수 있습니다. 값이 인증 자리에만 쓰이는지 확인하세요.':
          'To żądanie zapisu. Jeśli usługa zapisze wartość, AI może odczytać ją inną drogą. Upewnij się, że wartość służy wyłącznie do uwierzytelniania.',
      '값이 인증 헤더가 아니라 본문·URL에 들어갑니다. 이 서비스가 그 값을 저장하거나 되돌려 줄 수 있는지 확인하세요.':
          'Wartość trafia do treści lub adresu URL, a nie do nagłówka uwierzytelniania. Sprawdź, czy ta usługa może ją zapisać lub odesłać.',
      '{client}이(가) “{record} / {field}” 데이터를 {host}에 보내려고 합니다.':
          '{client} chce wysłać „{record} / {field}” do {host}.',
      '보낼 곳': 'Miejsca docelowe',
      '이번 요청': 'To żądanie',
      '값 자리': 'Miejsce wartości',
      '허용하면 Tamberlyn가 이 서비스에 직접 요청을 보내고 값을 헤더·본문·URL의 표시된 자리에만 넣습니다. AI는 값을 받지 않고 값은 AI의 코드에도 닿지 않습니다. 같은 서비스의 다른 경로·메서드는 다시 묻지 않고, 다른 서비스는 다시 묻습니다. ‘이번만’은 이번 요청 한 번만 허용합니다.': 'Jeśli zezwolisz, Tamberlyn sam wyśle żądanie do tej usługi i wstawi wartość tylko w wskazanych miejscach nagłówków, treści lub adresu URL. AI nigdy nie otrzymuje wartości, a wartość nigdy nie trafia do kodu AI. Inne ścieżki i metody tej samej usługi nie będą ponownie zatwierdzane; inne usługi — tak. ‘Tylko tym razem’ zezwala tylko na to jedno żądanie.',
      '이전에 승인한 실행 파일의 내용이 바뀌었습니다. 확인한 뒤 다시 승인하세요.':
          'Wcześniej zatwierdzony program się zmienił. Sprawdź go przed ponownym zatwierdzeniem.',
      '이 프로그램은 인자로 받은 코드를 실행하는 인터프리터·셸입니다. 인자는 다시 묻지 않으므로 기간 승인은 이 프로그램으로 무엇이든 실행하게 허용하는 것과 같습니다. 서버 비밀은 프록시 운반체나 대신 보내기로 쓰게 하세요.':
          'Ten program to interpreter lub powłoka, która wykonuje kod podany w argumentach. Argumenty nie są ponownie zatwierdzane, więc zatwierdzenie czasowe pozwala mu uruchomić cokolwiek. Sekretów serwera używaj przez transport proxy lub wysyłanie w Twoim imieniu.',
      '프록시는 값을 프로세스에 직접 주지 않습니다. 다만 이 프로그램이 허용된 서비스에 값을 저장한 뒤 다른 경로로 읽으면 값을 알아낼 수 있습니다. 신뢰하는 프로그램에만 허용하세요.':
          'Proxy nigdy nie przekazuje wartości procesowi. Jeśli jednak ten program zapisze wartość w dozwolonej usłudze i odczyta ją inną drogą, może ją poznać. Zezwalaj tylko zaufanym programom.',
      'SSH agent: 키 원문은 프로세스에 가지 않지만, 이 프로그램은 실행 중 어느 서버에든 이 키로 서명받을 수 있습니다.':
          'Agent SSH: sam klucz nigdy nie trafia do procesu, ale w trakcie działania ten program może uzyskać podpis tym kluczem dla dowolnego serwera.',
      '실행 파일': 'Program',
      '서명': 'Podpis',
      '서명 없음': 'Bez podpisu',
      '작업 폴더': 'Folder roboczy',
      '환경 변수': 'Zmienna środowiskowa',
      '함께 쓰는 데이터': 'Używane razem',
      '이번 인자': 'Argumenty tym razem',
      '{client}이(가) “{record} / {field}” 데이터를 {tool}에 쓰려고 합니다.':
          '{client} chce użyć „{record} / {field}” w {tool}.',
      '허용하면 Tamberlyn가 이 실행 파일을 직접 띄우고 값을 위에 적힌 방식으로만 넣습니다. AI는 값을 받지 않습니다. 인자는 실행마다 AI가 바꿀 수 있고, 실행 파일·폴더·변수 이름·운반체·host가 바뀌면 다시 묻습니다. ‘이번만’은 이번 인자로 한 번만 허용합니다.':
          'Jeśli zezwolisz, Tamberlyn sam uruchomi ten program i przekaże wartość tylko w sposób pokazany powyżej. AI nigdy nie otrzymuje wartości. AI może zmieniać argumenty przy każdym uruchomieniu; zmiana programu, folderu, nazwy zmiennej, transportu lub hosta wymaga ponownego zatwierdzenia. ‘Tylko tym razem’ zezwala na jedno uruchomienie z tymi argumentami.',
      '임시 파일 경로': 'ścieżka pliku tymczasowego',
      '프록시: {hosts}에만 값 주입, 프로세스는 가짜 토큰만 받음':
          'proxy: wartość wstawiana tylko dla {hosts}; proces dostaje token zastępczy',
      'SSH agent: 키는 Tamberlyn 안에서만 서명':
          'Agent SSH: klucz podpisuje tylko wewnątrz Tamberlyn',
      '실행에 넣기 · {tool}': 'Przekaż przy uruchomieniu · {tool}',
      '대신 보내기 · {host}': 'Wyślij w Twoim imieniu · {host}',
      '승인됨': 'Zatwierdzone',
      '일시 중지 · AI 접근 꺼짐': 'Wstrzymane · dostęp AI wyłączony',
      '비활성 · 다시 승인해야 합니다': 'Nieaktywne · wymaga ponownego zatwierdzenia',
      '한 번만 허용': 'Dozwolone jednorazowo',
      '만료': 'Wygasa',
      '자동 승인': 'Automatyczne zatwierdzanie',
      '시간 초과': 'Przekroczono limit czasu',
      '성공': 'Powodzenie',
      '실패 (종료 코드 {code})': 'Niepowodzenie (kod wyjścia {code})',
      'AI에게 전달됨': 'Przekazano AI',
      '값이 출력되어 AI에게 보류': 'Wstrzymano dla AI: wypisano wartość',
      '(출력 없음)': '(brak wyjścia)',
      'ChatGPT 연결 상태를 확인하지 못했습니다': 'Nie udało się sprawdzić połączenia z ChatGPT',
      '연결 안 됨': 'Nie połączono',
      'PC 연결됨': 'Połączono z tym komputerem',
      'OpenAI 연결 확인 중…': 'Sprawdzanie połączenia z OpenAI…',
      '연결 중지됨': 'Połączenie zatrzymane',
      '“{field}” 사용을 허용했습니다. AI가 같은 요청을 다시 보내면 실행됩니다.':
          'Zezwolono na użycie „{field}”. Zostanie wykonane, gdy AI ponownie wyśle to samo żądanie.',
      'AI 사용 요청을 거부했습니다.': 'Odrzucono żądanie AI.',
      'AI 사용 승인': 'Zatwierdź użycie przez AI',
      'Claude의 Code 탭(로컬)에서는 /mcp로 연결을, /tmbl로 사용 안내를 확인하세요. Chat 탭에서는 + → 커넥터를 여세요.':
          'Na karcie Code w Claude (lokalnie) sprawdź połączenie poleceniem /mcp, a instrukcję poleceniem /tmbl. Na karcie Chat otwórz + → Łączniki.',
      '연결을 켠 뒤 AI의 새 대화에서 ‘Tamberlyn 데이터 이름을 확인해 줘’라고 요청하세요.':
          'Po połączeniu poproś AI w nowej rozmowie: ‘Sprawdź nazwy moich danych w Tamberlyn’.',
      '{name} 사용 안내': 'Jak używać {name}',
      '연결됨': 'Połączono',
      '설치되지 않음': 'Nie zainstalowano',
      '{name} 연결 ({place})': 'Połącz {name} ({place})',
      '연결 중…': 'Łączenie…',
      '해제 중…': 'Rozłączanie…',
      '찾는 중…': 'Wyszukiwanie…',
      '다시 찾기': 'Szukaj ponownie',
      '내 컴퓨터에서 AI 찾기': 'Znajdź AI na tym komputerze',
      '아직 연결할 AI를 찾지 못했습니다. AI 앱을 설치한 뒤 다시 찾기를 누르세요.':
          'Nie znaleziono jeszcze aplikacji AI do połączenia. Zainstaluj ją, a potem naciśnij Szukaj ponownie.',
      '모두 연결': 'Połącz wszystkie',
      '내 컴퓨터의 AI': 'AI na tym komputerze',
      '앱과 웹에서 이 PC의 금고를 사용합니다.':
          'Korzystaj z sejfu tego komputera w aplikacji i w sieci.',
      '연결하기': 'Połącz',
      '30초 안에 연결을 확인하지 못했습니다. 연결 프로그램은 계속 실행될 수 있습니다. 터널 ID·실행용 키의 Read/Use 권한과 인터넷 연결을 확인한 뒤 ‘상태 새로고침’을 누르거나 연결을 해제하세요.':
          'Nie udało się potwierdzić połączenia w ciągu 30 sekund. Program łączący może nadal działać. Sprawdź ID tunelu, uprawnienia Read/Use klucza wykonawczego i połączenie z internetem, a następnie naciśnij ‘Odśwież stan’ lub rozłącz.',
      '확인 중…': 'Sprawdzanie…',
      '다시 연결': 'Połącz ponownie',
      'ChatGPT 요청 확인됨': 'Odebrano żądania ChatGPT',
      'ChatGPT에서 Tamberlyn를 선택해 상태 확인을 요청하세요.':
          'W ChatGPT wybierz Tamberlyn i poproś o sprawdzenie stanu.',
      '연결용 API 키 저장됨': 'Zapisano klucz API połączenia',
      '연결용 API 키가 필요합니다': 'Wymagany jest klucz API połączenia',
      '연결 해제': 'Rozłącz',
      'ChatGPT 연결을 해제할까요?': 'Rozłączyć ChatGPT?',
      '연결 관리': 'Zarządzaj połączeniem',
      '금고를 잠그면 연결이 멈추고, 열면 자동으로 다시 연결됩니다.':
          'Zablokowanie sejfu zatrzymuje połączenie; odblokowanie automatycznie je przywraca.',
      '연결 정보 변경': 'Zmień dane połączenia',
      '상태 새로고침': 'Odśwież stan',
      'ChatGPT 열기': 'Otwórz ChatGPT',
      '1. OpenAI에서 준비': '1. Przygotuj w OpenAI',
      '2. 이 PC에 연결': '2. Połącz ten komputer',
      '3. ChatGPT에 추가': '3. Dodaj do ChatGPT',
      '터널 ID': 'ID tunelu',
      '새 키 입력': 'Wpisz nowy klucz',
      '연결용 API 키': 'Klucz API połączenia',
      '공식 연결 프로그램을 준비하는 중입니다. 잠시 기다려 주세요.':
          'Przygotowywanie oficjalnego programu łączącego. Poczekaj chwilę.',
      'OpenAI Platform에서 터널을 만들고 ChatGPT 워크스페이스와 연결하세요. 터널 ID와 그 터널을 사용할 수 있는 런타임 API 키를 준비하세요.':
          'Utwórz tunel w OpenAI Platform i połącz go ze swoim obszarem roboczym ChatGPT. Przygotuj ID tunelu i klucz API środowiska uruchomieniowego, który może z niego korzystać.',
      'OpenAI 터널 설정 열기': 'Otwórz ustawienia tuneli OpenAI',
      '런타임 API 키': 'Klucz API środowiska uruchomieniowego',
      '다음': 'Dalej',
      '변경하고 연결': 'Zmień i połącz',
      '설치하고 연결': 'Zainstaluj i połącz',
      '기존 키는 저장되어 있습니다. 변경할 때만 새 키를 입력하세요.':
          'Obecny klucz jest zapisany. Wpisz nowy klucz tylko wtedy, gdy chcesz go zmienić.',
      'OpenAI에서 발급한 터널 연결용 키를 입력하세요. AI 대화에 보내지 마세요.':
          'Wpisz klucz tunelu wydany przez OpenAI. Nigdy nie wklejaj go do rozmowy z AI.',
      'ChatGPT의 개발자 모드를 켜고 Plugins에서 연결을 추가하세요. Connection → Tunnel에서 같은 터널을 고른 뒤 새 일반 Chat에서 도구를 선택하세요. 앱과 웹에서 같은 계정을 사용하세요.':
          'Włącz tryb dewelopera w ChatGPT i dodaj połączenie w sekcji Plugins. Wybierz ten sam tunel w Connection → Tunnel, a następnie wybierz narzędzie w nowym zwykłym Chat. Używaj tego samego konta w aplikacji i w sieci.',
      '완료': 'Gotowe',
      'ChatGPT 연결 설정': 'Skonfiguruj ChatGPT',
      '허용 해제': 'Odwołaj',
      '파일 읽기': 'Odczyt plików',
      '파일 수정': 'Zmiana plików',
      '명령 실행': 'Uruchamianie poleceń',
      '프로젝트 허용': 'Zezwól na projekt',
      '프로젝트': 'Projekty',
      '기본은 꺼짐입니다. 허용한 AI가 선택한 폴더의 파일을 읽고, 선택에 따라 수정하거나 명령을 실행합니다. 파일 내용과 실행 로그는 AI 서비스로 전달됩니다. 잠금·연결 해제·앱 종료 시 권한이 해제되고 실행 중인 명령도 끝납니다.':
          'Domyślnie wyłączone. Dozwolona AI odczytuje pliki wybranego folderu i, jeśli na to pozwolisz, zmienia je lub uruchamia polecenia. Zawartość plików i dzienniki uruchomień trafiają do usługi AI. Zablokowanie, rozłączenie lub zamknięcie aplikacji odwołuje dostęp i kończy uruchomione polecenia.',
      '연결 이름': 'Nazwa połączenia',
      '동의하고 폴더 선택': 'Zgadzam się i wybieram folder',
      '선택한 AI가 이 폴더의 파일을 읽습니다. 파일 내용과 실행 결과는 AI 서비스로 전송됩니다.':
          'Wybrana AI odczytuje pliki tego folderu. Zawartość plików i wyniki są wysyłane do usługi AI.',
      '명령 실행을 켜면 AI가 내 권한으로 프로그램을 실행해 다른 폴더와 인터넷에도 접근할 수 있습니다. 금고의 비밀값은 자동으로 제공하지 않습니다.':
          'Przy włączonym uruchamianiu poleceń AI uruchamia programy z Twoimi uprawnieniami i może sięgać do innych folderów i internetu. Tajne wartości sejfu nie są udostępniane automatycznie.',
      '승인 대기 {count}건': 'Oczekujące na zatwierdzenie: {count}',
      '승인 카드 열기': 'Otwórz kartę zatwierdzenia',
      '모든 요청 자동 승인': 'Automatycznie zatwierdzaj wszystkie żądania',
      '자동 승인을 켰습니다. AI 접근이 켜진 데이터의 요청은 묻지 않고 허용됩니다.':
          'Włączono automatyczne zatwierdzanie. Żądania danych z dostępem AI są dozwolone bez pytania.',
      '자동 승인을 껐습니다. 자동으로 만들어진 승인을 모두 회수했습니다.':
          'Wyłączono automatyczne zatwierdzanie. Odwołano wszystkie utworzone przez nie zatwierdzenia.',
      'AI 접근이 켜진 데이터의 요청을 묻지 않고 허용합니다.':
          'Zezwala bez pytania na żądania danych z dostępem AI.',
      '켜기': 'Włącz',
      '켜면 ‘AI 접근’이 켜진 데이터에 대한 AI의 사용 요청을 승인 카드 없이 바로 허용합니다. 값을 어느 서비스에 보내고 어느 프로그램에 넣을지는 AI가 정합니다.':
          'Po włączeniu żądania AI dotyczące danych z włączonym ‘Dostępem AI’ są od razu dozwolone, bez karty zatwierdzenia. AI decyduje, do której usługi trafi wartość i który program ją otrzyma.',
      '신뢰하는 AI와 작업에서만 쓰고, 필요한 동안만 켜 두세요. 환경 변수·임시 파일로 실행에 넣으면 그 프로그램은 값을 그대로 받습니다.':
          'Używaj tego tylko z zaufaną AI i pracą oraz tylko na czas potrzeby. Program, który dostaje wartość przez zmienną środowiskową lub plik tymczasowy, otrzymuje ją bez zmian.',
      '프록시·대신 보내기에서도, 허용한 서비스에 값을 저장하면 AI가 다른 경로로 다시 읽을 수 있습니다. 신뢰하는 프로그램과 요청만 허용하세요.':
          'Nawet przy proxy lub wysyłaniu w Twoim imieniu wartość zapisaną w dozwolonej usłudze AI może odczytać inną drogą. Zezwalaj tylko na zaufane programy i żądania.',
      '전달된 값은 되돌릴 수 없습니다. 이 설정을 켠 동안 일어나는 일의 책임은 사용자에게 있으며, Tamberlyn는 그로 인한 손해에 책임지지 않습니다.':
          'Przekazanej wartości nie da się odzyskać. Odpowiadasz za to, co dzieje się, gdy to ustawienie jest włączone; Tamberlyn nie ponosi odpowiedzialności za wynikłe szkody.',
      '자동 승인은 승인 목록에 ‘자동 승인’으로 표시되고, 이 설정을 끄면 모두 회수됩니다.':
          'Automatyczne zatwierdzenia są oznaczone na liście jako ‘Automatyczne zatwierdzanie’ i wszystkie zostają odwołane po wyłączeniu tego ustawienia.',
      '이해했고 동의합니다.': 'Rozumiem i akceptuję.',
      '승인 목록을 불러오지 못했습니다. 잠금을 풀었는지 확인하고 다시 여세요.':
          'Nie udało się wczytać zatwierdzeń. Sprawdź, czy sejf jest odblokowany, i otwórz ponownie.',
      '아직 승인이 없습니다. AI가 데이터를 처음 쓰려 할 때 승인 카드가 뜹니다.':
          'Nie ma jeszcze zatwierdzeń. Karta zatwierdzenia pojawi się, gdy AI po raz pierwszy zechce użyć Twoich danych.',
      '승인 회수': 'Odwołaj zatwierdzenie',
      '승인': 'Zatwierdzenia',
      '최근 실행 {count}건': 'Ostatnie uruchomienia: {count}',
      'AI가 요청한 작업의 실행 결과입니다. 비밀값이 출력된 경우, 여기서는 값을 가려 보여주고 AI에는 해당 로그 전체를 보내지 않습니다.':
          'Wyniki uruchomień zleconych przez AI. Jeśli wypisano sekret, jest on tu zamaskowany, a cały dziennik nie trafia do AI.',
      '다른 연결이 없습니다.': 'Brak innych połączeń.',
      '현재 금고 외의 Tamberlyn 연결': 'Połączenia Tamberlyn spoza tego sejfu',
      '다른 금고에서 쓰는 등록일 수 있습니다. 선택한 AI 앱의 등록만 제거하며 금고와 승인, 저장된 키는 지우지 않습니다.':
          'Mogą to być rejestracje używane przez inny sejf. Usuwana jest tylko rejestracja wybranej aplikacji AI; sejfy, zatwierdzenia i zapisane klucze pozostają.',
      '등록 제거': 'Usuń rejestrację',
      '다른 연결 확인': 'Sprawdź inne połączenia',
      'AI 연결 복구': 'Napraw połączenie AI',
      '이 금고에 없는 연결 요청': 'Żądania od połączeń spoza tego sejfu',
      '이전 등록이거나 다른 금고의 연결일 수 있습니다. 현재 연결의 등록 ID를 AI 앱에서 선택하세요. 재연결만으로 권한이 생기지 않습니다.':
          'Mogą to być stare rejestracje lub połączenia innego sejfu. Wybierz w aplikacji AI ID rejestracji bieżącego połączenia. Samo ponowne połączenie nie daje żadnych uprawnień.',
      '예: 다른 AI 앱': 'Np. inna aplikacja AI',
      '연결 만들기': 'Utwórz połączenie',
      '연결 문제 해결·직접 등록': 'Rozwiązywanie problemów i ręczna rejestracja',
      '연결이 안 될 때 등록을 복구하거나, 목록에 없는 AI를 직접 추가합니다.':
          'Napraw rejestrację, która się nie łączy, lub dodaj AI spoza listy.',
      '다른 AI 직접 연결': 'Połącz inną AI ręcznie',
      '목록에 없는 AI 앱은 연결을 만든 뒤 표시되는 실행 파일과 인자를 그 앱의 MCP 설정에 등록하세요. 연결 ID는 비밀이 아닙니다.':
          'Dla aplikacji AI spoza listy utwórz połączenie i wpisz pokazany program oraz argumenty w ustawieniach MCP tej aplikacji. ID połączenia nie jest tajne.',
      'AI에 관리자·무제한 명령 실행·파일·화면·클립보드·메모리 접근 권한을 주거나 OS가 탈취되면 Tamberlyn 밖의 접근을 막을 수 없습니다. 침해가 의심되면 연결을 끄고 비밀을 교체하세요.':
          'Jeśli AI ma uprawnienia administratora, nieograniczone uruchamianie poleceń albo dostęp do plików, ekranu, schowka lub pamięci, albo sam system jest przejęty, Tamberlyn nie może zapobiec dostępowi poza sobą. Jeśli podejrzewasz włamanie, rozłącz i wymień swoje sekrety.',
      '등록 ID': 'ID rejestracji',
      '최근 요청': 'Ostatnie żądanie',
      '새 데이터에 자동으로 AI 접근 허용': 'Automatycznie zezwalaj na dostęp AI do nowych danych',
      '모든 데이터에 AI 접근을 허용할까요?': 'Zezwolić na dostęp AI do wszystkich danych?',
      '이 금고의 모든 데이터에 AI 접근을 켭니다. 이름과 설명이 연결된 AI에게 보이며, 값을 쓰려면 여전히 작업 승인이 필요합니다. 켠 뒤에 원하지 않는 데이터만 하나씩 다시 끄면 됩니다.':
          'Włącza dostęp AI do wszystkich danych w tym sejfie. Nazwy i opisy staną się widoczne dla połączonej AI; użycie wartości nadal wymaga zatwierdzenia. Potem wyłącz dostęp tylko dla danych, których nie chcesz udostępniać.',
      '모두 허용': 'Zezwól na wszystko',
      '모든 데이터의 AI 접근을 끌까요?': 'Wyłączyć dostęp AI do wszystkich danych?',
      '이 금고의 모든 데이터에서 AI 접근을 끕니다. 이후 AI는 이름도 볼 수 없습니다. 이미 전달된 값은 회수되지 않습니다.':
          'Wyłącza dostęp AI do wszystkich danych w tym sejfie. AI nie zobaczy już nawet nazw. Wartości już przekazanych nie da się odzyskać.',
      '모두 해제': 'Wyłącz wszystko',
      '데이터 {count}개에 AI 접근을 허용했습니다.':
          'Zezwolono na dostęp AI dla elementów: {count}.',
      '데이터 {count}개의 AI 접근을 껐습니다.': 'Wyłączono dostęp AI dla elementów: {count}.',
      'AI가 사용할 수 있는 데이터: {count}개': 'Dane dostępne dla AI: {count}',

      // native sentences of the AI commands
      '등록했습니다. Claude Code의 새 대화에서 tamberlyn 도구가 보입니다.':
          'Zarejestrowano. Narzędzia tamberlyn pojawią się w nowej rozmowie w Claude Code.',
      '등록했습니다. Claude 앱을 완전히 종료했다가 다시 열면 새 대화에서 tamberlyn 도구가 보입니다.':
          'Zarejestrowano. Zamknij całkowicie aplikację Claude i otwórz ją ponownie; narzędzia tamberlyn pojawią się w nowej rozmowie.',
      'Codex에 등록했습니다. 새 대화에서 사용할 수 있습니다. 일반 Chat은 ChatGPT 연결에서 설정하세요.':
          'Zarejestrowano w Codex. Można używać w nowej rozmowie. Dla zwykłych czatów skonfiguruj połączenie z ChatGPT.',
      '실행기를 사용할 수 없습니다': 'Moduł uruchamiania jest niedostępny',
      '승인 목록을 열지 못했습니다': 'Nie udało się otworzyć listy zatwierdzeń',
      '승인 요청이 이미 끝났거나 만료되었습니다':
          'Prośba o zatwierdzenie już się zakończyła lub wygasła',
      '승인 요청을 확인하지 못했습니다': 'Nie udało się sprawdzić prośby o zatwierdzenie',
      '승인 요청이 손상되었습니다': 'Prośba o zatwierdzenie jest uszkodzona',
      '승인을 저장하지 못했습니다': 'Nie udało się zapisać zatwierdzenia',
      'AI 연결을 확인하세요': 'Sprawdź połączenie AI',
      'AI 연결의 입력 범위를 확인하세요': 'Sprawdź dane wejściowe połączenia AI',
      'AI 연결 보안 저장소를 사용할 수 없습니다':
          'Bezpieczny magazyn połączenia AI jest niedostępny',
      'AI 연결 저장에 실패했습니다': 'Nie udało się zapisać połączenia AI',
      'AI 연결 보안 저장소를 확인하세요': 'Sprawdź bezpieczny magazyn połączenia AI',
      'AI 연결 정리에 실패했습니다': 'Nie udało się uporządkować połączenia AI',
      'AI 권한은 회수했습니다. 이 PC의 AI 앱 등록과 보안 저장소 정리를 확인하세요.':
          'Dostęp AI został odwołany. Sprawdź rejestracje aplikacji AI i bezpieczny magazyn na tym komputerze.',
      'AI 호스트 종류를 확인하세요': 'Sprawdź rodzaj hosta AI',
      'AI 호스트 위치를 확인하세요': 'Sprawdź lokalizację hosta AI',
      'AI 연결 프로그램 경로를 표시할 수 없습니다':
          'Nie można wyświetlić ścieżki programu łączącego AI',
      '이 정보에 작업을 허용할 수 없습니다': 'Nie można zezwolić na tę operację dla tego elementu',
      '승인 개수 상한에 도달했습니다': 'Osiągnięto limit liczby zatwierdzeń',
      '아직 사용할 수 없는 명령입니다: ': 'To polecenie nie jest jeszcze dostępne: ',
      '한 레코드의 정보가 120개를 넘게 되어 금고를 합치지 못했습니다':
          'Nie udało się scalić sejfów: jeden rekord zawierałby ponad 120 elementów',
      '폴더나 레코드가 금고 규칙에 맞지 않게 되어 금고를 합치지 못했습니다':
          'Nie udało się scalić sejfów: folder lub rekord naruszałby zasady sejfu',
      '정보 이름이나 값이 금고 규칙에 맞지 않게 되어 금고를 합치지 못했습니다':
          'Nie udało się scalić sejfów: nazwa lub wartość elementu naruszałaby zasady sejfu',
      '같은 정보가 두 곳에 들어가게 되어 금고를 합치지 못했습니다':
          'Nie udało się scalić sejfów: ten sam element znalazłby się w dwóch miejscach',
      '관리 번호가 겹치는 정보가 생겨 금고를 합치지 못했습니다':
          'Nie udało się scalić sejfów: dwa elementy miałyby ten sam numer zarządzania',
    });
