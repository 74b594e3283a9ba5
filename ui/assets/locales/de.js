// German. Keys are the Korean source texts.
export default Object
    .freeze(
        {
          // frame and transport
          '다시 시도': 'Erneut versuchen',
          '업데이트 중…': 'Wird aktualisiert…',
          '저장한 정보는 그대로 유지됩니다.': 'Ihre gespeicherten Daten bleiben erhalten.',
          '데이터 목록을 불러오지 못했습니다': 'Ihre Daten konnten nicht geladen werden',
          '취소': 'Abbrechen',
          '비밀번호 보기': 'Passwort anzeigen',
          '입력값이 유효하지 않습니다: ': 'Ungültige Eingabe: ',
          '입력값이 유효하지 않습니다': 'Ungültige Eingabe',
          '요청을 안전하게 처리하지 못했습니다.':
              'Die Anfrage konnte nicht sicher verarbeitet werden.',
          '앱 창 밖에서는 명령을 보낼 수 없습니다.':
              'Befehle können nur aus dem App-Fenster gesendet werden.',
          '한국어': '한국어',

          // native sentences
          '앱을 종료하고 있습니다': 'Die App wird beendet',
          '금고 상태를 안전하게 가져오지 못했습니다':
              'Der Tresorstatus konnte nicht sicher gelesen werden',
          '운영체제가 잠겨 금고를 잠갔습니다':
              'Der Tresor wurde gesperrt, weil das System gesperrt wurde',
          '인증 또는 금고 무결성 검증에 실패했습니다':
              'Die Authentifizierung oder die Integritätsprüfung des Tresors ist fehlgeschlagen',
          '입력 시도가 반복되어 잠시 대기해야 합니다':
              'Zu viele Versuche. Bitte warten Sie einen Moment',
          '감사 체인이 손상되었습니다': 'Die Audit-Kette ist beschädigt',
          '잠금 상태 보안 저널이 손상되었습니다':
              'Das Sicherheitsjournal des Sperrzustands ist beschädigt',
          '운영체제 보안 저장소에서 저널 키를 열 수 없습니다':
              'Der Journalschlüssel kann nicht aus dem sicheren Speicher des Systems geöffnet werden',
          '금고가 잠겨 있습니다': 'Der Tresor ist gesperrt',
          '요청한 정보를 찾을 수 없습니다': 'Der angeforderte Eintrag wurde nicht gefunden',
          '같은 이름의 정보가 여러 개입니다': 'Mehrere Einträge haben denselben Namen',
          '이 정보는 AI 접근이 꺼져 있습니다':
              'Der KI-Zugriff ist für diesen Eintrag ausgeschaltet',
          '지원하지 않거나 손상된 금고 형식입니다':
              'Das Tresorformat wird nicht unterstützt oder ist beschädigt',
          'KDF 매개변수가 허용 범위를 벗어났습니다':
              'Die Parameter der Schlüsselableitung liegen außerhalb des zulässigen Bereichs',
          '금고 경로가 안전하지 않습니다': 'Der Tresorpfad ist nicht sicher',
          '금고가 다른 프로세스에서 사용 중입니다':
              'Der Tresor wird von einem anderen Prozess verwendet',
          '운영체제 보안 저장소를 사용할 수 없어 금고를 열 수 없습니다':
              'Der Tresor kann nicht geöffnet werden, weil der sichere Speicher des Systems nicht verfügbar ist',
          '이 기기에 금고 검증 기록이 없습니다. 원본 파일을 보존하고 새 PC나 빈 저장소에서 ‘백업 파일로 금고 가져오기’를 사용하세요. 백업 당시 마스터 비밀번호가 필요합니다':
              'Auf diesem Gerät gibt es keinen Prüfeintrag für den Tresor. Bewahren Sie die Originaldatei auf und verwenden Sie auf einem neuen PC oder in einem leeren Speicher „Tresor aus einer Sicherungsdatei importieren“. Sie benötigen das Master-Passwort vom Zeitpunkt der Sicherung',
          '금고 rollback 또는 보안 anchor 불일치를 감지했습니다':
              'Ein Zurücksetzen des Tresors auf einen älteren Stand oder eine abweichende Sicherheitsverankerung wurde erkannt',
          '암호화 백업 복구 검증에 실패했습니다':
              'Die Prüfung der verschlüsselten Sicherung für die Wiederherstellung ist fehlgeschlagen',
          '보안 재설정 저장에 실패해 이전 금고가 유지됩니다. 이전 비밀번호로 여세요. 변경 전 백업은 vault/backups에 보존됩니다':
              'Das Speichern der Sicherheitszurücksetzung ist fehlgeschlagen, daher bleibt der bisherige Tresor erhalten. Öffnen Sie ihn mit dem bisherigen Passwort. Die vor der Änderung erstellte Sicherung liegt in vault/backups',
          '새 금고 파일은 확인했지만 보안 재설정이 완료되지 않았습니다. 새 비밀번호로 다시 열어 이전 신원 회수를 완료하세요. 금고와 vault/backups의 변경 전 백업을 삭제하지 마세요':
              'Die neue Tresordatei wurde geprüft, aber die Sicherheitszurücksetzung ist nicht abgeschlossen. Öffnen Sie sie erneut mit dem neuen Passwort, um den Widerruf der bisherigen Identität abzuschließen. Löschen Sie weder den Tresor noch die vor der Änderung erstellte Sicherung in vault/backups',
          '보안 재설정 저장 결과를 확인할 수 없습니다. 금고와 vault/backups의 변경 전 백업을 삭제하지 마세요. 저장 장치를 확인한 뒤 앱을 다시 실행하고 새 비밀번호, 이전 비밀번호 순서로 확인하세요':
              'Das Ergebnis der Sicherheitszurücksetzung kann nicht bestätigt werden. Löschen Sie weder den Tresor noch die vor der Änderung erstellte Sicherung in vault/backups. Prüfen Sie das Speichergerät, starten Sie die App neu und versuchen Sie zuerst das neue, dann das bisherige Passwort',
          '저장 공간 오류': 'Speicherfehler',
          '직렬화 형식 오류': 'Serialisierungsfehler',
          '암호 연산 오류': 'Fehler bei einer kryptografischen Operation',
          '금고가 이미 초기화되었습니다': 'Es gibt bereits einen Tresor',
          '금고 이름은 1~200바이트여야 합니다': 'Der Tresorname muss 1 bis 200 Byte lang sein',
          '마스터 비밀번호는 10자 이상이어야 합니다':
              'Das Master-Passwort muss mindestens 10 Zeichen lang sein',
          '마스터 비밀번호가 너무 깁니다': 'Das Master-Passwort ist zu lang',
          '같은 문자나 짧은 패턴을 반복한 비밀번호는 사용할 수 없습니다':
              'Ein Passwort, das ein Zeichen oder ein kurzes Muster wiederholt, kann nicht verwendet werden',
          '연속 숫자나 키보드 배열 대신 고유한 암호문구를 입력하세요':
              'Verwenden Sie eine eigene Passphrase statt Ziffernfolgen oder Tastaturreihen',
          '올바른 문자로 비밀번호를 입력하세요': 'Geben Sie das Passwort mit gültigen Zeichen ein',
          '흔히 쓰이는 비밀번호입니다. 다른 고유한 암호문구를 입력하세요':
              'Dieses Passwort ist weit verbreitet. Geben Sie eine andere, eigene Passphrase ein',
          '폴더를 찾을 수 없습니다': 'Der Ordner wurde nicht gefunden',
          '레코드 이름을 확인하세요': 'Prüfen Sie den Namen des Datensatzes',
          '정보 개수를 확인하세요': 'Prüfen Sie die Anzahl der Einträge',
          '중복된 정보가 있습니다': 'Es gibt doppelte Einträge',
          '정보를 찾을 수 없습니다': 'Der Eintrag wurde nicht gefunden',
          '정보가 변경되었습니다. 다시 확인하세요':
              'Der Eintrag wurde geändert. Bitte prüfen Sie ihn erneut',
          '정보 값 크기가 유효하지 않습니다': 'Die Größe des Werts ist ungültig',
          '정보 이름 또는 설명이 유효하지 않습니다': 'Der Name oder die Beschreibung ist ungültig',
          '숫자 정보는 숫자만 넣을 수 있습니다': 'Ein Zahleneintrag darf nur Ziffern enthalten',
          '날짜 정보는 YYYY-MM-DD 형식이어야 합니다':
              'Ein Datumseintrag muss das Format YYYY-MM-DD haben',
          '데이터를 확인하세요': 'Prüfen Sie die Daten',
          '검색 요청 범위가 유효하지 않습니다': 'Der Bereich der Suchanfrage ist ungültig',
          '검색이 변경되었습니다. 다시 입력해 주세요':
              'Die Suche hat sich geändert. Bitte geben Sie sie erneut ein',
          '백업 파일명이 유효하지 않습니다': 'Der Name der Sicherungsdatei ist ungültig',
          '레코드별 이미지 상한을 초과했습니다': 'Zu viele Bilder für einen Datensatz',
          '이미지 크기는 10MiB 이하여야 합니다.': 'Ein Bild darf höchstens 10 MiB groß sein.',
          '파일 내용을 읽지 못했습니다': 'Der Dateiinhalt konnte nicht gelesen werden',
          '이미지 파일은 1바이트~10MiB여야 합니다':
              'Eine Bilddatei muss zwischen 1 Byte und 10 MiB groß sein',
          '이미지 형식을 판별하지 못했습니다': 'Das Bildformat konnte nicht erkannt werden',
          '지원하지 않는 이미지 형식입니다': 'Dieses Bildformat wird nicht unterstützt',
          '파일 내용과 선언된 이미지 형식이 다릅니다':
              'Der Dateiinhalt passt nicht zum angegebenen Bildformat',
          '이미지 크기 헤더가 유효하지 않습니다': 'Der Größen-Header des Bildes ist ungültig',
          '이미지 크기 계산이 범위를 벗어났습니다':
              'Die Berechnung der Bildgröße liegt außerhalb des Bereichs',
          '이미지 크기가 허용 범위를 벗어났습니다':
              'Die Bildabmessungen liegen außerhalb des zulässigen Bereichs',
          '이미지 디코딩이 보안 상한 내에서 완료되지 않았습니다':
              'Das Bild konnte nicht innerhalb der Sicherheitsgrenzen dekodiert werden',
          '이미지 헤더와 디코딩 크기가 다릅니다': 'Die dekodierte Bildgröße weicht vom Header ab',
          '디코딩된 이미지가 메모리 상한을 초과했습니다':
              'Das dekodierte Bild überschreitet die Speichergrenze',
          '이미지 이름이 유효하지 않습니다': 'Der Bildname ist ungültig',

          // sorting and kinds
          '기본': 'Standard',
          '최신순': 'Neueste zuerst',
          '과거순': 'Älteste zuerst',
          '자주 쓰는 순': 'Häufig verwendet',
          '덜 쓰는 순': 'Selten verwendet',
          '이름순': 'Name (A–Z)',
          '역이름순': 'Name (Z–A)',
          '비밀번호': 'Passwort',
          'API 키': 'API-Schlüssel',
          '숫자': 'Zahl',
          '날짜': 'Datum',
          '텍스트': 'Text',

          // templates
          '사업자 기본 정보': 'Firmendaten',
          '세금계산서·입점 서류·고객 안내에 반복해서 쓰는 사업자 정보입니다.':
              'Firmenangaben, die Sie immer wieder für Rechnungen, Marktplatzunterlagen und Kundenhinweise brauchen.',
          '사업자명': 'Firmenname',
          '사업자 등록번호': 'Handelsregisternummer',
          '대표자명': 'Vertretungsberechtigte Person',
          '사업장 주소': 'Geschäftsadresse',
          '고객 지원 이메일': 'Support-E-Mail',
          '고객 지원 전화': 'Support-Telefon',
          '세금 식별번호': 'Steuernummer',
          '해당하는 경우 입력하세요.': 'Geben Sie sie an, falls zutreffend.',
          '네이버 스마트스토어': 'Naver Smart Store',
          '스마트스토어 운영에 필요한 계정과 스토어 정보입니다.':
              'Das Konto und die Shopdaten für den Betrieb eines Smart Store.',
          '판매자 ID': 'Verkäufer-ID',
          '스토어 주소': 'Shop-URL',
          '정산 계좌': 'Auszahlungskonto',
          '은행·계좌번호·예금주': 'Bank, Kontonummer, Kontoinhaber',
          '쿠팡 Wing': 'Coupang Wing',
          '쿠팡 판매자센터 로그인과 업체 정보입니다.':
              'Die Anmeldung und Firmendaten des Coupang-Verkäuferportals.',
          'Wing 로그인 ID': 'Wing-Anmelde-ID',
          '업체 코드': 'Lieferantencode',
          '판매 페이지 주소': 'URL der Verkaufsseite',
          'Amazon 판매 계정의 로그인과 식별 정보입니다.':
              'Die Anmeldung und Kennungen eines Amazon-Verkäuferkontos.',
          '계정 이메일': 'Konto-E-Mail',
          'Apple 개발자 계정과 팀 식별 정보입니다.':
              'Ein Apple-Entwicklerkonto und die Kennungen seines Teams.',
          '앱별 비밀번호': 'App-spezifisches Passwort',
          '자동화 도구용 app-specific password':
              'App-spezifisches Passwort für Automatisierungswerkzeuge',
          'Google Play 개발자 계정 정보입니다.': 'Ein Google-Play-Entwicklerkonto.',
          '개발자 ID': 'Entwickler-ID',
          '결제 API (Dodo Payments)': 'Zahlungs-API (Dodo Payments)',
          'Dodo Payments 키를 보관하는 템플릿입니다. 현재 Dodo용 AI 실행 작업은 지원하지 않습니다.':
              'Eine Vorlage zum Aufbewahren von Dodo-Payments-Schlüsseln. KI-Ausführungen für Dodo werden noch nicht unterstützt.',
          'Dodo Payments 서버용 비밀 키. 보관용이며 현재 AI 실행 작업은 지원하지 않습니다.':
              'Geheimer Serverschlüssel von Dodo Payments. Nur zur Aufbewahrung; KI-Ausführungen werden noch nicht unterstützt.',
          '웹훅 서명의 로컬 HMAC 검증용이라 창구로 쓸 수 없고 사람이 복사해 넣습니다.':
              'Dient der lokalen HMAC-Prüfung von Webhook-Signaturen und kann daher nicht über die App genutzt werden; eine Person kopiert ihn hinein.',
          '일반 로그인': 'Anmeldung',
          '웹사이트·서비스 하나의 로그인 정보입니다.':
              'Die Anmeldedaten für eine Website oder einen Dienst.',
          '사이트': 'Website',
          '주소 또는 서비스 이름': 'Adresse oder Dienstname',
          '아이디': 'Benutzername',
          '잘못된 템플릿 키: ': 'Ungültiger Vorlagenschlüssel: ',
          '중복 템플릿 키: ': 'Doppelter Vorlagenschlüssel: ',
          '템플릿 이름 오류: ': 'Fehler im Vorlagennamen: ',
          '필드 개수 오류: ': 'Fehler in der Feldanzahl: ',
          '필드 이름 오류: ': 'Fehler im Feldnamen: ',
          '중복 필드 이름: ': 'Doppelter Feldname: ',
          '필드 설명 오류: ': 'Fehler in der Feldbeschreibung: ',

          // editors
          '값 보기': 'Wert anzeigen',
          'AI 접근': 'KI-Zugriff',
          '예: 사업자등록번호, Dodo API 키': 'z. B. Handelsregisternummer, Dodo-API-Schlüssel',
          '저장': 'Speichern',
          '“{name}” 데이터를 저장했습니다.': '„{name}“ gespeichert.',
          '이름': 'Name',
          '값': 'Wert',
          '설명 (선택)': 'Beschreibung (optional)',
          '폴더': 'Ordner',
          '데이터 추가': 'Eintrag hinzufügen',
          '데이터 제거': 'Eintrag entfernen',
          '예: Dodo Payments, 쿠팡 판매자': 'z. B. Dodo Payments, Coupang-Verkäufer',
          '데이터 {count}개': 'Einträge: {count}',
          '데이터': 'Daten',
          '“{name}” 그룹을 저장했습니다.': 'Gruppe „{name}“ gespeichert.',
          '그룹 이름': 'Gruppenname',
          '＋ 데이터 추가': '＋ Eintrag hinzufügen',
          '새 그룹': 'Neue Gruppe',
          '이 템플릿으로 그룹 만들기': 'Gruppe aus dieser Vorlage erstellen',
          '템플릿': 'Vorlagen',
          '닫기': 'Schließen',

          // create and unlock
          '10자 이상의 기억할 수 있는 암호문구':
              'Eine merkbare Passphrase mit mindestens 10 Zeichen',
          '한 번 더 입력': 'Noch einmal eingeben',
          '암호화 금고 만들기': 'Verschlüsselten Tresor erstellen',
          'Wi-Fi로 금고 가져오기': 'Tresor über WLAN importieren',
          '백업 파일로 금고 가져오기': 'Tresor aus einer Sicherungsdatei importieren',
          '비밀번호가 일치하지 않습니다.': 'Die Passwörter stimmen nicht überein.',
          '마스터 비밀번호': 'Master-Passwort',
          '비밀번호 확인': 'Passwort bestätigen',
          'Tamberlyn 시작하기': 'Erste Schritte mit Tamberlyn',
          '마스터 비밀번호는 금고를 열고 보관한 정보를 꺼내 쓸 때 필요하며, 잊어버리면 복구할 수 없으니 주의하세요.':
              'Das Master-Passwort brauchen Sie, um den Tresor zu öffnen und seinen Inhalt zu nutzen. Wenn Sie es vergessen, lässt es sich nicht wiederherstellen – passen Sie also gut darauf auf.',
          '다른 PC에서 쓰던 금고나 저장해 둔 백업 파일이 있나요? 보관했던 정보를 이 컴퓨터로 가져오세요. 그 기기를 켤 수 있으면 코드 하나로 바로 불러올 수도 있습니다.':
              'Haben Sie einen Tresor von einem anderen PC oder eine gespeicherte Sicherungsdatei? Holen Sie Ihre Daten auf diesen Computer. Wenn Sie das andere Gerät einschalten können, genügt ein einziger Code für die direkte Übertragung.',
          '비밀번호 입력': 'Passwort eingeben',
          '금고 열기': 'Tresor öffnen',
          '반복 입력으로 잠시 대기 중입니다. {seconds}초 후 다시 시도하세요.':
              'Zu viele Versuche. Versuchen Sie es in {seconds} Sekunden erneut.',
          '불러오는 중…': 'Wird geladen…',
          '금고가 잠겨 있어요': 'Der Tresor ist gesperrt',
          '마스터 비밀번호는 이 기기 밖으로 전송되지 않습니다.':
              'Das Master-Passwort verlässt dieses Gerät nie.',
          '백업에서 복구': 'Aus Sicherung wiederherstellen',

          // fields
          '동영상 파일': 'Videodatei',
          '오디오 파일': 'Audiodatei',
          '{format} 이미지': '{format}-Bild',
          '이미지': 'Bild',
          '(비어 있음)': '(leer)',
          '동영상': 'Video',
          '오디오': 'Audio',
          '“{name}” 정보에 AI 접근을 허용했습니다.': 'KI-Zugriff für „{name}“ erlaubt.',
          '“{name}” 정보의 AI 접근을 껐습니다.': 'KI-Zugriff für „{name}“ ausgeschaltet.',
          '비밀 아님': 'Nicht geheim',
          '10초 동안 보기': '10 Sekunden anzeigen',
          '재생': 'Abspielen',
          '비밀 아님 · 이미지 보기': 'Nicht geheim · Bild anzeigen',
          '이미지 보기': 'Bild anzeigen',
          '{name} 클립보드에 복사': '{name} in die Zwischenablage kopieren',
          '이미지를 클립보드에 복사했습니다.': 'Bild in die Zwischenablage kopiert.',
          '클립보드에 복사했습니다.': 'In die Zwischenablage kopiert.',
          '파일 저장': 'Datei speichern',
          '이미지 저장': 'Bild speichern',
          '“{name}”을(를) 비밀이 아닌 설정값으로 표시합니다. 이 금고에 연결된 모든 AI가 실제 값을 그대로 읽을 수 있게 됩니다. 앞으로 연결할 AI도 포함됩니다.':
              '„{name}“ wird als nicht geheime Einstellung markiert. Jede mit diesem Tresor verbundene KI kann dann den tatsächlichen Wert lesen – auch KIs, die Sie später verbinden.',
          '값이 AI 서비스(Anthropic·OpenAI 등)로 전송되어 대화·결과물에 포함될 수 있습니다. 포트 번호·공개 URL처럼 비밀이 아닌 값에만 쓰세요.':
              'Der Wert kann an KI-Dienste (Anthropic, OpenAI und andere) gesendet werden und in Unterhaltungen und Ergebnissen landen. Verwenden Sie dies nur für nicht geheime Werte wie Portnummern oder öffentliche URLs.',
          '이미 AI에 전달된 값은 나중에 이 설정을 꺼도 회수되지 않습니다.':
              'Ein Wert, der bereits an eine KI gegangen ist, wird nicht zurückgeholt, wenn Sie diese Einstellung später ausschalten.',
          '비밀 아님을 켠 상태로 저장하면 바뀐 값도 공개됩니다.':
              'Solange „Nicht geheim“ eingeschaltet ist, wird beim Speichern auch ein geänderter Wert freigegeben.',
          '이해했으며 비밀 아님으로 표시': 'Verstanden, als nicht geheim markieren',
          '비밀 아님으로 표시했습니다. AI가 이 값을 그대로 읽습니다.':
              'Als nicht geheim markiert. KIs lesen diesen Wert unverändert.',
          '비밀 아님 표시를 껐습니다. 이미 전달된 값은 회수되지 않습니다.':
              '„Nicht geheim“ ist ausgeschaltet. Bereits weitergegebene Werte werden nicht zurückgeholt.',
          '삭제': 'Löschen',
          '데이터를 삭제할까요?': 'Diesen Eintrag löschen?',
          '“{name}” 데이터와 값이 삭제되며 되돌릴 수 없습니다.':
              '„{name}“ und sein Wert werden gelöscht. Dies kann nicht rückgängig gemacht werden.',
          '데이터 삭제': 'Eintrag löschen',
          '편집': 'Bearbeiten',

          // settings frame
          '일반': 'Allgemein',
          '접근 기록': 'Zugriffsprotokoll',
          '보안': 'Sicherheit',
          '백업': 'Sicherung',
          '사용법': 'Anleitung',
          '언어': 'Sprache',
          '언어를 저장했습니다.': 'Sprache gespeichert.',
          '설정': 'Einstellungen',

          // shell, folders and records
          '여기에 놓으면 폴더 삭제': 'Hier ablegen, um den Ordner zu löschen',
          '내 데이터 검색': 'Meine Daten durchsuchen',
          '전체 보기': 'Alle Einträge',
          '폴더 추가 및 관리': 'Ordner hinzufügen und verwalten',
          '금고 잠그기': 'Tresor sperren',
          '금고 잠그기 (Ctrl/⌘ + L)': 'Tresor sperren (Ctrl/⌘ + L)',
          '끌어서 순서 바꾸기': 'Zum Umsortieren ziehen',
          '폴더는 하나 이상 있어야 합니다.': 'Es muss mindestens einen Ordner geben.',
          '“{name}” 폴더를 삭제할까요?': 'Ordner „{name}“ löschen?',
          '이 폴더는 비어 있습니다.': 'Dieser Ordner ist leer.',
          '이 폴더에는 그룹·데이터 {count}개(데이터 {fields}개)가 있습니다. 데이터까지 지우면 값은 되돌릴 수 없습니다. 폴더만 지우면 안의 내용은 첫 번째 폴더로 옮겨져 그대로 남습니다.': 'Gruppen und Einträge in diesem Ordner: {count} (Dateneinträge: {fields}). Wenn Sie auch die Daten löschen, lassen sich die Werte nicht wiederherstellen. Wenn Sie nur den Ordner löschen, wird sein Inhalt in den ersten Ordner verschoben und bleibt erhalten.',
          '폴더 삭제': 'Ordner löschen',
          '폴더만 삭제 (내용은 남김)': 'Nur den Ordner löschen (Inhalt behalten)',
          '폴더와 내용 모두 삭제': 'Ordner samt Inhalt löschen',
          '“{name}” 폴더와 내용을 삭제했습니다.': 'Ordner „{name}“ samt Inhalt gelöscht.',
          '“{name}” 폴더를 삭제했습니다. 내용은 첫 번째 폴더로 옮겼습니다.':
              'Ordner „{name}“ gelöscht. Sein Inhalt wurde in den ersten Ordner verschoben.',
          '아직 폴더가 없습니다.': 'Noch keine Ordner.',
          '폴더 이름': 'Ordnername',
          '새 폴더 이름 (예: 사업자 정보, API 키)':
              'Neuer Ordnername (z. B. Firmendaten, API-Schlüssel)',
          '추가': 'Hinzufügen',
          '정렬': 'Sortieren',
          '이 폴더는 비어 있습니다': 'Dieser Ordner ist leer',
          '첫 데이터를 넣으세요': 'Legen Sie Ihren ersten Eintrag an',
          '사업자등록번호, 스토어 계정, 결제 API 키처럼 다시 쓸 값을 이름과 함께 넣어 두세요.':
              'Speichern Sie Werte, die Sie wiederverwenden – etwa Registernummern, Shop-Konten oder Zahlungs-API-Schlüssel – unter einem Namen.',
          '관련 데이터는 그룹으로 묶을 수 있습니다.':
              'Zusammengehörige Daten lassen sich in Gruppen bündeln.',
          '템플릿에서 고르기': 'Aus Vorlagen wählen',
          '더 보기': 'Mehr anzeigen',
          '접기': 'Einklappen',
          '펼치기': 'Ausklappen',

          // search
          '이름·설명·초성으로 검색': 'Nach Name, Beschreibung oder Anfangskonsonanten suchen',
          '값 내용도 검색': 'Auch in Werten suchen',
          '값 내용에서 일치': 'Treffer im Wert',
          '검색하지 못했습니다. 다시 입력해 주세요.':
              'Die Suche ist fehlgeschlagen. Bitte geben Sie sie erneut ein.',
          '{count}개 검색 결과': 'Ergebnisse: {count}',
          '검색 결과가 없습니다': 'Keine Ergebnisse',
          '검색 중…': 'Suche läuft…',
          '맨 위로': 'Nach oben',
          '맨 아래로': 'Nach unten',

          // AI screens and the approval dialog
          '거부': 'Ablehnen',
          '이번만': 'Nur dieses Mal',
          '24시간': '24 Stunden',
          '7일': '7 Tage',
          '30일': '30 Tage',
          '항상': 'Immer',
          '헤더 {name}': 'Header {name}',
          '본문': 'Body',
          '(없음)': '(keine)',
          '쓰기 요청입니다. 이 서비스에 값이 저장되면 AI가 다른 경로로 읽어 값을 되찾을 수 있습니다. 값이 인증 자리에만 쓰이는지 확인하세요.':
              'Dies ist eine Schreibanfrage. Speichert der Dienst den Wert, könnte die KI ihn auf anderem Weg zurücklesen. Prüfen Sie, dass der Wert nur zur Authentifizierung dient.',
          '값이 인증 헤더가 아니라 본문·URL에 들어갑니다. 이 서비스가 그 값을 저장하거나 되돌려 줄 수 있는지 확인하세요.':
              'Der Wert steht im Body oder in der URL, nicht in einem Authentifizierungs-Header. Prüfen Sie, ob dieser Dienst ihn speichern oder zurückgeben könnte.',
          '{client}이(가) “{record} / {field}” 데이터를 {host}에 보내려고 합니다.':
              '{client} möchte „{record} / {field}“ an {host} senden.',
          '보낼 곳': 'Ziele',
          '이번 요청': 'Diese Anfrage',
          '값 자리': 'Position des Werts',
          '허용하면 Tamberlyn가 이 서비스에 직접 요청을 보내고 값을 헤더·본문·URL의 표시된 자리에만 넣습니다. AI는 값을 받지 않고 값은 AI의 코드에도 닿지 않습니다. 같은 서비스의 다른 경로·메서드는 다시 묻지 않고, 다른 서비스는 다시 묻습니다. ‘이번만’은 이번 요청 한 번만 허용합니다.':
              'Wenn Sie zustimmen, sendet Tamberlyn die Anfrage selbst an diesen Dienst und setzt den Wert nur an den angezeigten Stellen in Header, Body oder URL ein. Die KI erhält den Wert nie, und der Wert erreicht nie den Code der KI. Andere Pfade und Methoden desselben Dienstes werden nicht erneut abgefragt, andere Dienste schon. „Nur dieses Mal“ erlaubt nur diese eine Anfrage.',
          '이전에 승인한 실행 파일의 내용이 바뀌었습니다. 확인한 뒤 다시 승인하세요.':
              'Das zuvor freigegebene Programm hat sich geändert. Prüfen Sie es, bevor Sie es erneut freigeben.',
          '이 프로그램은 인자로 받은 코드를 실행하는 인터프리터·셸입니다. 인자는 다시 묻지 않으므로 기간 승인은 이 프로그램으로 무엇이든 실행하게 허용하는 것과 같습니다. 서버 비밀은 프록시 운반체나 대신 보내기로 쓰게 하세요.':
              'Dieses Programm ist ein Interpreter oder eine Shell, die als Argument übergebenen Code ausführt. Argumente werden nicht erneut abgefragt, daher erlaubt eine befristete Freigabe, damit beliebigen Code auszuführen. Lassen Sie Servergeheimnisse über den Proxy-Transport oder das Senden in Ihrem Namen verwenden.',
          '프록시는 값을 프로세스에 직접 주지 않습니다. 다만 이 프로그램이 허용된 서비스에 값을 저장한 뒤 다른 경로로 읽으면 값을 알아낼 수 있습니다. 신뢰하는 프로그램에만 허용하세요.':
              'Der Proxy gibt den Wert nie an den Prozess weiter. Speichert dieses Programm den Wert jedoch bei einem erlaubten Dienst und liest ihn auf anderem Weg zurück, kann es ihn erfahren. Erlauben Sie dies nur vertrauenswürdigen Programmen.',
          'SSH agent: 키 원문은 프로세스에 가지 않지만, 이 프로그램은 실행 중 어느 서버에든 이 키로 서명받을 수 있습니다.':
              'SSH-Agent: Der Schlüssel selbst erreicht den Prozess nie, aber während der Ausführung kann dieses Programm mit diesem Schlüssel für jeden beliebigen Server signieren lassen.',
          '실행 파일': 'Programm',
          '서명': 'Signatur',
          '서명 없음': 'Nicht signiert',
          '작업 폴더': 'Arbeitsordner',
          '환경 변수': 'Umgebungsvariable',
          '함께 쓰는 데이터': 'Ebenfalls verwendet',
          '이번 인자': 'Argumente dieses Mal',
          '{client}이(가) “{record} / {field}” 데이터를 {tool}에 쓰려고 합니다.':
              '{client} möchte „{record} / {field}“ mit {tool} verwenden.',
          '허용하면 Tamberlyn가 이 실행 파일을 직접 띄우고 값을 위에 적힌 방식으로만 넣습니다. AI는 값을 받지 않습니다. 인자는 실행마다 AI가 바꿀 수 있고, 실행 파일·폴더·변수 이름·운반체·host가 바뀌면 다시 묻습니다. ‘이번만’은 이번 인자로 한 번만 허용합니다.': 'Wenn Sie zustimmen, startet Tamberlyn dieses Programm selbst und übergibt den Wert nur auf die oben gezeigte Weise. Die KI erhält den Wert nie. Die KI kann die Argumente bei jeder Ausführung ändern; eine Änderung von Programm, Ordner, Variablenname, Transport oder Host wird erneut abgefragt. „Nur dieses Mal“ erlaubt eine Ausführung mit diesen Argumenten.',
          '임시 파일 경로': 'Pfad der temporären Datei',
          '프록시: {hosts}에만 값 주입, 프로세스는 가짜 토큰만 받음':
              'Proxy: Der Wert wird nur für {hosts} eingesetzt; der Prozess erhält ein Ersatz-Token',
          'SSH agent: 키는 Tamberlyn 안에서만 서명':
              'SSH-Agent: Der Schlüssel signiert nur innerhalb von Tamberlyn',
          '실행에 넣기 · {tool}': 'Bei Ausführung übergeben · {tool}',
          '대신 보내기 · {host}': 'In Ihrem Namen senden · {host}',
          '승인됨': 'Freigegeben',
          '일시 중지 · AI 접근 꺼짐': 'Pausiert · KI-Zugriff aus',
          '비활성 · 다시 승인해야 합니다': 'Inaktiv · neue Freigabe nötig',
          '한 번만 허용': 'Einmal erlaubt',
          '만료': 'Läuft ab',
          '자동 승인': 'Automatische Freigabe',
          '시간 초과': 'Zeitüberschreitung',
          '성공': 'Erfolgreich',
          '실패 (종료 코드 {code})': 'Fehlgeschlagen (Exit-Code {code})',
          'AI에게 전달됨': 'An die KI übermittelt',
          '값이 출력되어 AI에게 보류': 'Der KI vorenthalten: Ein Wert wurde ausgegeben',
          '(출력 없음)': '(keine Ausgabe)',
          'ChatGPT 연결 상태를 확인하지 못했습니다':
              'Die ChatGPT-Verbindung konnte nicht geprüft werden',
          '연결 안 됨': 'Nicht verbunden',
          'PC 연결됨': 'Mit diesem PC verbunden',
          'OpenAI 연결 확인 중…': 'OpenAI-Verbindung wird geprüft…',
          '연결 중지됨': 'Verbindung angehalten',
          '“{field}” 사용을 허용했습니다. AI가 같은 요청을 다시 보내면 실행됩니다.':
              'Verwendung von „{field}“ erlaubt. Sie wird ausgeführt, sobald die KI dieselbe Anfrage erneut sendet.',
          'AI 사용 요청을 거부했습니다.': 'Die Anfrage der KI wurde abgelehnt.',
          'AI 사용 승인': 'KI-Nutzung freigeben',
          'Claude의 Code 탭(로컬)에서는 /mcp로 연결을, /tmbl로 사용 안내를 확인하세요. Chat 탭에서는 + → 커넥터를 여세요.':
              'Prüfen Sie im Code-Tab von Claude (lokal) die Verbindung mit /mcp und die Anleitung mit /tmbl. Öffnen Sie im Chat-Tab + → Konnektoren.',
          '연결을 켠 뒤 AI의 새 대화에서 ‘Tamberlyn 데이터 이름을 확인해 줘’라고 요청하세요.':
              'Bitten Sie die KI nach dem Verbinden in einer neuen Unterhaltung: „Prüfe die Namen meiner Tamberlyn-Daten“.',
          '{name} 사용 안내': '{name} verwenden',
          '연결됨': 'Verbunden',
          '설치되지 않음': 'Nicht installiert',
          '{name} 연결 ({place})': '{name} verbinden ({place})',
          '연결 중…': 'Wird verbunden…',
          '해제 중…': 'Wird getrennt…',
          '찾는 중…': 'Wird gesucht…',
          '다시 찾기': 'Erneut suchen',
          '내 컴퓨터에서 AI 찾기': 'KI-Apps auf diesem Computer finden',
          '아직 연결할 AI를 찾지 못했습니다. AI 앱을 설치한 뒤 다시 찾기를 누르세요.':
              'Noch keine KI-App zum Verbinden gefunden. Installieren Sie eine und klicken Sie dann auf Erneut suchen.',
          '모두 연결': 'Alle verbinden',
          '내 컴퓨터의 AI': 'KI auf diesem Computer',
          '앱과 웹에서 이 PC의 금고를 사용합니다.':
              'Nutzen Sie den Tresor dieses PCs aus der App und im Web.',
          '연결하기': 'Verbinden',
          '30초 안에 연결을 확인하지 못했습니다. 연결 프로그램은 계속 실행될 수 있습니다. 터널 ID·실행용 키의 Read/Use 권한과 인터넷 연결을 확인한 뒤 ‘상태 새로고침’을 누르거나 연결을 해제하세요.':
              'Die Verbindung konnte nicht innerhalb von 30 Sekunden bestätigt werden. Das Verbindungsprogramm läuft möglicherweise weiter. Prüfen Sie die Tunnel-ID, die Read/Use-Rechte des Laufzeitschlüssels und die Internetverbindung und klicken Sie dann auf „Status aktualisieren“ oder trennen Sie die Verbindung.',
          '확인 중…': 'Wird geprüft…',
          '다시 연결': 'Erneut verbinden',
          'ChatGPT 요청 확인됨': 'ChatGPT-Anfragen empfangen',
          'ChatGPT에서 Tamberlyn를 선택해 상태 확인을 요청하세요.':
              'Wählen Sie in ChatGPT Tamberlyn und bitten Sie um eine Statusprüfung.',
          '연결용 API 키 저장됨': 'Verbindungs-API-Schlüssel gespeichert',
          '연결용 API 키가 필요합니다': 'Ein Verbindungs-API-Schlüssel wird benötigt',
          '연결 해제': 'Trennen',
          'ChatGPT 연결을 해제할까요?': 'ChatGPT trennen?',
          '연결 관리': 'Verbindung verwalten',
          '금고를 잠그면 연결이 멈추고, 열면 자동으로 다시 연결됩니다.':
              'Wenn Sie den Tresor sperren, wird die Verbindung angehalten; beim Entsperren wird sie automatisch wiederhergestellt.',
          '연결 정보 변경': 'Verbindungsdaten ändern',
          '상태 새로고침': 'Status aktualisieren',
          'ChatGPT 열기': 'ChatGPT öffnen',
          '1. OpenAI에서 준비': '1. Bei OpenAI vorbereiten',
          '2. 이 PC에 연결': '2. Diesen PC verbinden',
          '3. ChatGPT에 추가': '3. Zu ChatGPT hinzufügen',
          '터널 ID': 'Tunnel-ID',
          '새 키 입력': 'Neuen Schlüssel eingeben',
          '연결용 API 키': 'Verbindungs-API-Schlüssel',
          '공식 연결 프로그램을 준비하는 중입니다. 잠시 기다려 주세요.':
              'Das offizielle Verbindungsprogramm wird vorbereitet. Bitte warten Sie.',
          'OpenAI Platform에서 터널을 만들고 ChatGPT 워크스페이스와 연결하세요. 터널 ID와 그 터널을 사용할 수 있는 런타임 API 키를 준비하세요.':
              'Erstellen Sie auf der OpenAI Platform einen Tunnel und verknüpfen Sie ihn mit Ihrem ChatGPT-Workspace. Halten Sie die Tunnel-ID und einen Laufzeit-API-Schlüssel bereit, der ihn nutzen darf.',
          'OpenAI 터널 설정 열기': 'OpenAI-Tunneleinstellungen öffnen',
          '런타임 API 키': 'Laufzeit-API-Schlüssel',
          '다음': 'Weiter',
          '변경하고 연결': 'Ändern und verbinden',
          '설치하고 연결': 'Installieren und verbinden',
          '기존 키는 저장되어 있습니다. 변경할 때만 새 키를 입력하세요.':
              'Der bisherige Schlüssel ist gespeichert. Geben Sie nur zum Ändern einen neuen Schlüssel ein.',
          'OpenAI에서 발급한 터널 연결용 키를 입력하세요. AI 대화에 보내지 마세요.':
              'Geben Sie den von OpenAI ausgestellten Tunnelschlüssel ein. Fügen Sie ihn niemals in eine KI-Unterhaltung ein.',
          'ChatGPT의 개발자 모드를 켜고 Plugins에서 연결을 추가하세요. Connection → Tunnel에서 같은 터널을 고른 뒤 새 일반 Chat에서 도구를 선택하세요. 앱과 웹에서 같은 계정을 사용하세요.':
              'Schalten Sie den Entwicklermodus von ChatGPT ein und fügen Sie unter Plugins eine Verbindung hinzu. Wählen Sie unter Connection → Tunnel denselben Tunnel und dann das Werkzeug in einem neuen normalen Chat. Verwenden Sie in der App und im Web dasselbe Konto.',
          '완료': 'Fertig',
          'ChatGPT 연결 설정': 'ChatGPT einrichten',
          '허용 해제': 'Widerrufen',
          '파일 읽기': 'Dateien lesen',
          '파일 수정': 'Dateien ändern',
          '명령 실행': 'Befehle ausführen',
          '프로젝트 허용': 'Projekt erlauben',
          '프로젝트': 'Projekte',
          '기본은 꺼짐입니다. 허용한 AI가 선택한 폴더의 파일을 읽고, 선택에 따라 수정하거나 명령을 실행합니다. 파일 내용과 실행 로그는 AI 서비스로 전달됩니다. 잠금·연결 해제·앱 종료 시 권한이 해제되고 실행 중인 명령도 끝납니다.':
              'Standardmäßig aus. Die erlaubte KI liest die Dateien des gewählten Ordners und ändert sie auf Wunsch oder führt Befehle aus. Dateiinhalte und Ausführungsprotokolle gehen an den KI-Dienst. Sperren, Trennen oder Beenden der App widerruft den Zugriff und beendet laufende Befehle.',
          '연결 이름': 'Verbindungsname',
          '동의하고 폴더 선택': 'Zustimmen und Ordner wählen',
          '선택한 AI가 이 폴더의 파일을 읽습니다. 파일 내용과 실행 결과는 AI 서비스로 전송됩니다.':
              'Die gewählte KI liest die Dateien dieses Ordners. Dateiinhalte und Ergebnisse werden an den KI-Dienst gesendet.',
          '명령 실행을 켜면 AI가 내 권한으로 프로그램을 실행해 다른 폴더와 인터넷에도 접근할 수 있습니다. 금고의 비밀값은 자동으로 제공하지 않습니다.':
              'Mit eingeschalteter Befehlsausführung startet die KI Programme mit Ihren Rechten und kann auf andere Ordner und das Internet zugreifen. Die geheimen Werte des Tresors werden nicht automatisch bereitgestellt.',
          '승인 대기 {count}건': '{count} warten auf Freigabe',
          '승인 카드 열기': 'Freigabekarte öffnen',
          '모든 요청 자동 승인': 'Alle Anfragen automatisch freigeben',
          '자동 승인을 켰습니다. AI 접근이 켜진 데이터의 요청은 묻지 않고 허용됩니다.':
              'Automatische Freigabe ist eingeschaltet. Anfragen zu Daten mit KI-Zugriff werden ohne Rückfrage erlaubt.',
          '자동 승인을 껐습니다. 자동으로 만들어진 승인을 모두 회수했습니다.':
              'Automatische Freigabe ist ausgeschaltet. Alle automatisch erstellten Freigaben wurden widerrufen.',
          'AI 접근이 켜진 데이터의 요청을 묻지 않고 허용합니다.':
              'Erlaubt Anfragen zu Daten mit KI-Zugriff ohne Rückfrage.',
          '켜기': 'Einschalten',
          '켜면 ‘AI 접근’이 켜진 데이터에 대한 AI의 사용 요청을 승인 카드 없이 바로 허용합니다. 값을 어느 서비스에 보내고 어느 프로그램에 넣을지는 AI가 정합니다.':
              'Wenn eingeschaltet, werden KI-Anfragen zu Daten mit „KI-Zugriff“ sofort ohne Freigabekarte erlaubt. Die KI entscheidet, an welchen Dienst der Wert geht und welches Programm ihn erhält.',
          '신뢰하는 AI와 작업에서만 쓰고, 필요한 동안만 켜 두세요. 환경 변수·임시 파일로 실행에 넣으면 그 프로그램은 값을 그대로 받습니다.':
              'Nur mit vertrauenswürdiger KI und Arbeit verwenden und nur so lange wie nötig einschalten. Ein Programm, das den Wert über eine Umgebungsvariable oder eine temporäre Datei erhält, bekommt ihn unverändert.',
          '프록시·대신 보내기에서도, 허용한 서비스에 값을 저장하면 AI가 다른 경로로 다시 읽을 수 있습니다. 신뢰하는 프로그램과 요청만 허용하세요.': 'Auch beim Proxy oder beim Senden in Ihrem Namen kann die KI einen bei einem erlaubten Dienst gespeicherten Wert auf anderem Weg zurücklesen. Erlauben Sie nur vertrauenswürdige Programme und Anfragen.',
          '전달된 값은 되돌릴 수 없습니다. 이 설정을 켠 동안 일어나는 일의 책임은 사용자에게 있으며, Tamberlyn는 그로 인한 손해에 책임지지 않습니다.':
              'Weitergegebene Werte lassen sich nicht zurückholen. Sie sind verantwortlich für alles, was geschieht, solange dies eingeschaltet ist; Tamberlyn haftet nicht für daraus entstehende Schäden.',
          '자동 승인은 승인 목록에 ‘자동 승인’으로 표시되고, 이 설정을 끄면 모두 회수됩니다.':
              'Automatische Freigaben werden in der Liste als „Automatische Freigabe“ angezeigt und beim Ausschalten dieser Einstellung alle widerrufen.',
          '이해했고 동의합니다.': 'Ich habe verstanden und stimme zu.',
          '승인 목록을 불러오지 못했습니다. 잠금을 풀었는지 확인하고 다시 여세요.':
              'Die Freigaben konnten nicht geladen werden. Prüfen Sie, ob der Tresor entsperrt ist, und öffnen Sie dies erneut.',
          '아직 승인이 없습니다. AI가 데이터를 처음 쓰려 할 때 승인 카드가 뜹니다.':
              'Noch keine Freigaben. Eine Freigabekarte erscheint, wenn eine KI Ihre Daten zum ersten Mal verwenden möchte.',
          '승인 회수': 'Freigabe widerrufen',
          '승인': 'Freigaben',
          '최근 실행 {count}건': '{count} letzte Ausführungen',
          'AI가 요청한 작업의 실행 결과입니다. 비밀값이 출력된 경우, 여기서는 값을 가려 보여주고 AI에는 해당 로그 전체를 보내지 않습니다.':
              'Ergebnisse der von der KI angeforderten Ausführungen. Wurde ein Geheimnis ausgegeben, wird es hier maskiert und das gesamte Protokoll der KI vorenthalten.',
          '다른 연결이 없습니다.': 'Keine weiteren Verbindungen.',
          '현재 금고 외의 Tamberlyn 연결': 'Tamberlyn-Verbindungen außerhalb dieses Tresors',
          '다른 금고에서 쓰는 등록일 수 있습니다. 선택한 AI 앱의 등록만 제거하며 금고와 승인, 저장된 키는 지우지 않습니다.':
              'Dies können Registrierungen sein, die ein anderer Tresor nutzt. Nur die Registrierung der gewählten KI-App wird entfernt; Tresore, Freigaben und gespeicherte Schlüssel bleiben erhalten.',
          '등록 제거': 'Registrierung entfernen',
          '다른 연결 확인': 'Andere Verbindungen prüfen',
          'AI 연결 복구': 'KI-Verbindung reparieren',
          '이 금고에 없는 연결 요청':
              'Anfragen von Verbindungen, die nicht zu diesem Tresor gehören',
          '이전 등록이거나 다른 금고의 연결일 수 있습니다. 현재 연결의 등록 ID를 AI 앱에서 선택하세요. 재연결만으로 권한이 생기지 않습니다.':
              'Dies können alte Registrierungen oder Verbindungen eines anderen Tresors sein. Wählen Sie in der KI-App die Registrierungs-ID der aktuellen Verbindung. Erneutes Verbinden allein gewährt keine Rechte.',
          '예: 다른 AI 앱': 'z. B. eine andere KI-App',
          '연결 만들기': 'Verbindung erstellen',
          '연결 문제 해결·직접 등록': 'Fehlerbehebung und manuelle Registrierung',
          '연결이 안 될 때 등록을 복구하거나, 목록에 없는 AI를 직접 추가합니다.':
              'Reparieren Sie eine Registrierung, die keine Verbindung herstellt, oder fügen Sie eine nicht aufgeführte KI hinzu.',
          '다른 AI 직접 연결': 'Andere KI manuell verbinden',
          '목록에 없는 AI 앱은 연결을 만든 뒤 표시되는 실행 파일과 인자를 그 앱의 MCP 설정에 등록하세요. 연결 ID는 비밀이 아닙니다.':
              'Für eine nicht aufgeführte KI-App erstellen Sie eine Verbindung und tragen das angezeigte Programm und die Argumente in die MCP-Einstellungen dieser App ein. Die Verbindungs-ID ist nicht geheim.',
          'AI에 관리자·무제한 명령 실행·파일·화면·클립보드·메모리 접근 권한을 주거나 OS가 탈취되면 Tamberlyn 밖의 접근을 막을 수 없습니다. 침해가 의심되면 연결을 끄고 비밀을 교체하세요.':
              'Hat eine KI Administratorrechte, uneingeschränkte Befehlsausführung oder Zugriff auf Dateien, Bildschirm, Zwischenablage oder Speicher, oder ist das System selbst kompromittiert, kann Tamberlyn Zugriffe außerhalb von Tamberlyn nicht verhindern. Bei Verdacht auf einen Einbruch trennen Sie die Verbindung und tauschen Sie Ihre Geheimnisse aus.',
          '등록 ID': 'Registrierungs-ID',
          '최근 요청': 'Letzte Anfrage',
          '새 데이터에 자동으로 AI 접근 허용': 'KI-Zugriff für neue Einträge automatisch erlauben',
          '모든 데이터에 AI 접근을 허용할까요?': 'KI-Zugriff für alle Daten erlauben?',
          '이 금고의 모든 데이터에 AI 접근을 켭니다. 이름과 설명이 연결된 AI에게 보이며, 값을 쓰려면 여전히 작업 승인이 필요합니다. 켠 뒤에 원하지 않는 데이터만 하나씩 다시 끄면 됩니다.':
              'Schaltet den KI-Zugriff für alle Daten dieses Tresors ein. Namen und Beschreibungen werden für die verbundene KI sichtbar; die Nutzung eines Werts erfordert weiterhin eine Freigabe. Schalten Sie ihn danach für die Daten, die Sie nicht teilen möchten, einzeln wieder aus.',
          '모두 허용': 'Alle erlauben',
          '모든 데이터의 AI 접근을 끌까요?': 'KI-Zugriff für alle Daten ausschalten?',
          '이 금고의 모든 데이터에서 AI 접근을 끕니다. 이후 AI는 이름도 볼 수 없습니다. 이미 전달된 값은 회수되지 않습니다.':
              'Schaltet den KI-Zugriff für alle Daten dieses Tresors aus. Die KI sieht danach nicht einmal mehr die Namen. Bereits weitergegebene Werte werden nicht zurückgeholt.',
          '모두 해제': 'Alle ausschalten',
          '데이터 {count}개에 AI 접근을 허용했습니다.': 'KI-Zugriff für {count} Einträge erlaubt.',
          '데이터 {count}개의 AI 접근을 껐습니다.':
              'KI-Zugriff für {count} Einträge ausgeschaltet.',
          'AI가 사용할 수 있는 데이터: {count}개': 'Für die KI nutzbare Daten: {count}',

          // native sentences of the AI commands
          '등록했습니다. Claude Code의 새 대화에서 tamberlyn 도구가 보입니다.':
              'Registriert. Die tamberlyn-Werkzeuge erscheinen in einer neuen Claude-Code-Unterhaltung.',
          '등록했습니다. Claude 앱을 완전히 종료했다가 다시 열면 새 대화에서 tamberlyn 도구가 보입니다.':
              'Registriert. Beenden Sie die Claude-App vollständig und öffnen Sie sie erneut; die tamberlyn-Werkzeuge erscheinen in einer neuen Unterhaltung.',
          'Codex에 등록했습니다. 새 대화에서 사용할 수 있습니다. 일반 Chat은 ChatGPT 연결에서 설정하세요.':
              'In Codex registriert. In einer neuen Unterhaltung nutzbar. Für normale Chats richten Sie die ChatGPT-Verbindung ein.',
          '실행기를 사용할 수 없습니다': 'Die Ausführungskomponente ist nicht verfügbar',
          '승인 목록을 열지 못했습니다': 'Die Freigabeliste konnte nicht geöffnet werden',
          '승인 요청이 이미 끝났거나 만료되었습니다':
              'Die Freigabeanfrage ist bereits beendet oder abgelaufen',
          '승인 요청을 확인하지 못했습니다': 'Die Freigabeanfrage konnte nicht geprüft werden',
          '승인 요청이 손상되었습니다': 'Die Freigabeanfrage ist beschädigt',
          '승인을 저장하지 못했습니다': 'Die Freigabe konnte nicht gespeichert werden',
          'AI 연결을 확인하세요': 'Prüfen Sie die KI-Verbindung',
          'AI 연결의 입력 범위를 확인하세요': 'Prüfen Sie die Eingaben der KI-Verbindung',
          'AI 연결 보안 저장소를 사용할 수 없습니다':
              'Der sichere Speicher der KI-Verbindung ist nicht verfügbar',
          'AI 연결 저장에 실패했습니다': 'Die KI-Verbindung konnte nicht gespeichert werden',
          'AI 연결 보안 저장소를 확인하세요': 'Prüfen Sie den sicheren Speicher der KI-Verbindung',
          'AI 연결 정리에 실패했습니다': 'Die KI-Verbindung konnte nicht bereinigt werden',
          'AI 권한은 회수했습니다. 이 PC의 AI 앱 등록과 보안 저장소 정리를 확인하세요.':
              'Der KI-Zugriff wurde widerrufen. Prüfen Sie die Registrierungen der KI-Apps und den sicheren Speicher auf diesem PC.',
          'AI 호스트 종류를 확인하세요': 'Prüfen Sie die Art des KI-Hosts',
          'AI 호스트 위치를 확인하세요': 'Prüfen Sie den Ort des KI-Hosts',
          'AI 연결 프로그램 경로를 표시할 수 없습니다':
              'Der Pfad des KI-Verbindungsprogramms kann nicht angezeigt werden',
          '이 정보에 작업을 허용할 수 없습니다':
              'Dieser Vorgang kann für diesen Eintrag nicht erlaubt werden',
          '승인 개수 상한에 도달했습니다': 'Die Höchstzahl an Freigaben ist erreicht',
          '아직 사용할 수 없는 명령입니다: ': 'Dieser Befehl ist noch nicht verfügbar: ',
          '한 레코드의 정보가 120개를 넘게 되어 금고를 합치지 못했습니다':
              'Die Tresore konnten nicht zusammengeführt werden: Ein Datensatz hätte mehr als 120 Einträge',
          '폴더나 레코드가 금고 규칙에 맞지 않게 되어 금고를 합치지 못했습니다':
              'Die Tresore konnten nicht zusammengeführt werden: Ein Ordner oder Datensatz verstieße gegen die Regeln des Tresors',
          '정보 이름이나 값이 금고 규칙에 맞지 않게 되어 금고를 합치지 못했습니다':
              'Die Tresore konnten nicht zusammengeführt werden: Name oder Wert eines Eintrags verstieße gegen die Regeln des Tresors',
          '같은 정보가 두 곳에 들어가게 되어 금고를 합치지 못했습니다':
              'Die Tresore konnten nicht zusammengeführt werden: Derselbe Eintrag stünde an zwei Stellen',
          '관리 번호가 겹치는 정보가 생겨 금고를 합치지 못했습니다':
              'Die Tresore konnten nicht zusammengeführt werden: Zwei Einträge hätten dieselbe Verwaltungsnummer',
        });
