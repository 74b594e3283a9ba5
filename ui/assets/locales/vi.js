// Vietnamese. Keys are the Korean source texts.
export default Object.freeze({
  // frame and transport
  '다시 시도': 'Thử lại',
  '업데이트 중…': 'Đang cập nhật…',
  '저장한 정보는 그대로 유지됩니다.': 'Dữ liệu bạn đã lưu vẫn được giữ nguyên.',
  '데이터 목록을 불러오지 못했습니다': 'Không thể tải dữ liệu',
  '취소': 'Hủy',
  '비밀번호 보기': 'Hiện mật khẩu',
  '입력값이 유효하지 않습니다: ': 'Giá trị nhập không hợp lệ: ',
  '입력값이 유효하지 않습니다': 'Giá trị nhập không hợp lệ',
  '요청을 안전하게 처리하지 못했습니다.': 'Không thể xử lý yêu cầu một cách an toàn.',
  '앱 창 밖에서는 명령을 보낼 수 없습니다.': 'Chỉ có thể gửi lệnh từ cửa sổ ứng dụng.',
  '한국어': '한국어',

  // native sentences
  '앱을 종료하고 있습니다': 'Ứng dụng đang thoát',
  '금고 상태를 안전하게 가져오지 못했습니다': 'Không thể đọc trạng thái kho một cách an toàn',
  '운영체제가 잠겨 금고를 잠갔습니다': 'Kho đã bị khóa vì hệ thống bị khóa',
  '인증 또는 금고 무결성 검증에 실패했습니다':
      'Xác thực hoặc kiểm tra tính toàn vẹn của kho không thành công',
  '입력 시도가 반복되어 잠시 대기해야 합니다': 'Quá nhiều lần thử. Vui lòng chờ một lát',
  '감사 체인이 손상되었습니다': 'Chuỗi kiểm toán đã bị hỏng',
  '잠금 상태 보안 저널이 손상되었습니다': 'Nhật ký bảo mật ở trạng thái khóa đã bị hỏng',
  '운영체제 보안 저장소에서 저널 키를 열 수 없습니다':
      'Không thể mở khóa nhật ký từ bộ lưu trữ an toàn của hệ thống',
  '금고가 잠겨 있습니다': 'Kho đang bị khóa',
  '요청한 정보를 찾을 수 없습니다': 'Không tìm thấy mục được yêu cầu',
  '같은 이름의 정보가 여러 개입니다': 'Có nhiều mục trùng tên',
  '이 정보는 AI 접근이 꺼져 있습니다': 'Mục này đã tắt quyền truy cập AI',
  '지원하지 않거나 손상된 금고 형식입니다': 'Định dạng kho không được hỗ trợ hoặc đã bị hỏng',
  'KDF 매개변수가 허용 범위를 벗어났습니다': 'Tham số dẫn xuất khóa nằm ngoài phạm vi cho phép',
  '금고 경로가 안전하지 않습니다': 'Đường dẫn kho không an toàn',
  '금고가 다른 프로세스에서 사용 중입니다': 'Kho đang được một tiến trình khác sử dụng',
  '운영체제 보안 저장소를 사용할 수 없어 금고를 열 수 없습니다':
      'Không thể mở kho vì bộ lưu trữ an toàn của hệ thống không khả dụng',
  '이 기기에 금고 검증 기록이 없습니다. 원본 파일을 보존하고 새 PC나 빈 저장소에서 ‘백업 파일로 금고 가져오기’를 사용하세요. 백업 당시 마스터 비밀번호가 필요합니다':
      'Thiết bị này không có bản ghi xác minh của kho. Hãy giữ lại tệp gốc và dùng ‘Nhập kho từ tệp sao lưu’ trên máy tính mới hoặc bộ lưu trữ trống. Bạn cần mật khẩu chính tại thời điểm sao lưu',
  '금고 rollback 또는 보안 anchor 불일치를 감지했습니다':
      'Phát hiện kho bị quay lui hoặc neo bảo mật không khớp',
  '암호화 백업 복구 검증에 실패했습니다':
      'Xác minh bản sao lưu mã hóa để khôi phục không thành công',
  '보안 재설정 저장에 실패해 이전 금고가 유지됩니다. 이전 비밀번호로 여세요. 변경 전 백업은 vault/backups에 보존됩니다':
      'Không thể lưu việc đặt lại bảo mật nên kho cũ được giữ nguyên. Hãy mở bằng mật khẩu cũ. Bản sao lưu trước khi thay đổi được giữ trong vault/backups',
  '새 금고 파일은 확인했지만 보안 재설정이 완료되지 않았습니다. 새 비밀번호로 다시 열어 이전 신원 회수를 완료하세요. 금고와 vault/backups의 변경 전 백업을 삭제하지 마세요':
      'Tệp kho mới đã được xác minh nhưng việc đặt lại bảo mật chưa hoàn tất. Hãy mở lại bằng mật khẩu mới để hoàn tất thu hồi danh tính cũ. Đừng xóa kho và bản sao lưu trước khi thay đổi trong vault/backups',
  '보안 재설정 저장 결과를 확인할 수 없습니다. 금고와 vault/backups의 변경 전 백업을 삭제하지 마세요. 저장 장치를 확인한 뒤 앱을 다시 실행하고 새 비밀번호, 이전 비밀번호 순서로 확인하세요':
      'Không thể xác nhận kết quả lưu việc đặt lại bảo mật. Đừng xóa kho và bản sao lưu trước khi thay đổi trong vault/backups. Hãy kiểm tra thiết bị lưu trữ, khởi động lại ứng dụng và thử mật khẩu mới trước, rồi đến mật khẩu cũ',
  '저장 공간 오류': 'Lỗi lưu trữ',
  '직렬화 형식 오류': 'Lỗi tuần tự hóa',
  '암호 연산 오류': 'Lỗi thao tác mật mã',
  '금고가 이미 초기화되었습니다': 'Kho đã tồn tại',
  '금고 이름은 1~200바이트여야 합니다': 'Tên kho phải từ 1 đến 200 byte',
  '마스터 비밀번호는 10자 이상이어야 합니다': 'Mật khẩu chính phải có ít nhất 10 ký tự',
  '마스터 비밀번호가 너무 깁니다': 'Mật khẩu chính quá dài',
  '같은 문자나 짧은 패턴을 반복한 비밀번호는 사용할 수 없습니다':
      'Không thể dùng mật khẩu lặp lại một ký tự hoặc một mẫu ngắn',
  '연속 숫자나 키보드 배열 대신 고유한 암호문구를 입력하세요':
      'Hãy dùng cụm mật khẩu của riêng bạn thay vì dãy số liên tiếp hoặc hàng phím',
  '올바른 문자로 비밀번호를 입력하세요': 'Hãy nhập mật khẩu bằng các ký tự hợp lệ',
  '흔히 쓰이는 비밀번호입니다. 다른 고유한 암호문구를 입력하세요':
      'Đây là mật khẩu phổ biến. Hãy nhập một cụm mật khẩu khác của riêng bạn',
  '폴더를 찾을 수 없습니다': 'Không tìm thấy thư mục',
  '레코드 이름을 확인하세요': 'Hãy kiểm tra tên bản ghi',
  '정보 개수를 확인하세요': 'Hãy kiểm tra số lượng mục',
  '중복된 정보가 있습니다': 'Có mục bị trùng',
  '정보를 찾을 수 없습니다': 'Không tìm thấy mục',
  '정보가 변경되었습니다. 다시 확인하세요': 'Mục đã thay đổi. Hãy kiểm tra lại',
  '정보 값 크기가 유효하지 않습니다': 'Kích thước giá trị không hợp lệ',
  '정보 이름 또는 설명이 유효하지 않습니다': 'Tên hoặc mô tả không hợp lệ',
  '숫자 정보는 숫자만 넣을 수 있습니다': 'Mục số chỉ được chứa chữ số',
  '날짜 정보는 YYYY-MM-DD 형식이어야 합니다': 'Mục ngày phải có định dạng YYYY-MM-DD',
  '데이터를 확인하세요': 'Hãy kiểm tra dữ liệu',
  '검색 요청 범위가 유효하지 않습니다': 'Phạm vi yêu cầu tìm kiếm không hợp lệ',
  '검색이 변경되었습니다. 다시 입력해 주세요': 'Nội dung tìm kiếm đã thay đổi. Vui lòng nhập lại',
  '백업 파일명이 유효하지 않습니다': 'Tên tệp sao lưu không hợp lệ',
  '레코드별 이미지 상한을 초과했습니다': 'Vượt quá giới hạn ảnh cho mỗi bản ghi',
  '이미지 크기는 10MiB 이하여야 합니다.': 'Ảnh phải có dung lượng tối đa 10 MiB.',
  '파일 내용을 읽지 못했습니다': 'Không thể đọc nội dung tệp',
  '이미지 파일은 1바이트~10MiB여야 합니다': 'Tệp ảnh phải từ 1 byte đến 10 MiB',
  '이미지 형식을 판별하지 못했습니다': 'Không thể xác định định dạng ảnh',
  '지원하지 않는 이미지 형식입니다': 'Định dạng ảnh này không được hỗ trợ',
  '파일 내용과 선언된 이미지 형식이 다릅니다':
      'Nội dung tệp không khớp với định dạng ảnh đã khai báo',
  '이미지 크기 헤더가 유효하지 않습니다': 'Header kích thước ảnh không hợp lệ',
  '이미지 크기 계산이 범위를 벗어났습니다': 'Phép tính kích thước ảnh vượt quá phạm vi',
  '이미지 크기가 허용 범위를 벗어났습니다': 'Kích thước ảnh nằm ngoài phạm vi cho phép',
  '이미지 디코딩이 보안 상한 내에서 완료되지 않았습니다':
      'Không thể giải mã ảnh trong giới hạn an toàn',
  '이미지 헤더와 디코딩 크기가 다릅니다': 'Kích thước sau giải mã khác với header của ảnh',
  '디코딩된 이미지가 메모리 상한을 초과했습니다': 'Ảnh đã giải mã vượt quá giới hạn bộ nhớ',
  '이미지 이름이 유효하지 않습니다': 'Tên ảnh không hợp lệ',

  // sorting and kinds
  '기본': 'Mặc định',
  '최신순': 'Mới nhất',
  '과거순': 'Cũ nhất',
  '자주 쓰는 순': 'Dùng nhiều nhất',
  '덜 쓰는 순': 'Dùng ít nhất',
  '이름순': 'Tên (A–Z)',
  '역이름순': 'Tên (Z–A)',
  '비밀번호': 'Mật khẩu',
  'API 키': 'Khóa API',
  '숫자': 'Số',
  '날짜': 'Ngày',
  '텍스트': 'Văn bản',

  // templates
  '사업자 기본 정보': 'Thông tin cơ bản của doanh nghiệp',
  '세금계산서·입점 서류·고객 안내에 반복해서 쓰는 사업자 정보입니다.':
      'Thông tin doanh nghiệp bạn dùng đi dùng lại cho hóa đơn, hồ sơ sàn thương mại và thông báo khách hàng.',
  '사업자명': 'Tên doanh nghiệp',
  '사업자 등록번호': 'Mã số đăng ký kinh doanh',
  '대표자명': 'Người đại diện',
  '사업장 주소': 'Địa chỉ kinh doanh',
  '고객 지원 이메일': 'Email hỗ trợ khách hàng',
  '고객 지원 전화': 'Điện thoại hỗ trợ khách hàng',
  '세금 식별번호': 'Mã số thuế',
  '해당하는 경우 입력하세요.': 'Nhập nếu có.',
  '네이버 스마트스토어': 'Naver Smart Store',
  '스마트스토어 운영에 필요한 계정과 스토어 정보입니다.':
      'Tài khoản và thông tin cửa hàng để vận hành Smart Store.',
  '판매자 ID': 'ID người bán',
  '스토어 주소': 'URL cửa hàng',
  '정산 계좌': 'Tài khoản nhận thanh toán',
  '은행·계좌번호·예금주': 'Ngân hàng, số tài khoản, chủ tài khoản',
  '쿠팡 Wing': 'Coupang Wing',
  '쿠팡 판매자센터 로그인과 업체 정보입니다.':
      'Thông tin đăng nhập và doanh nghiệp của trung tâm người bán Coupang.',
  'Wing 로그인 ID': 'ID đăng nhập Wing',
  '업체 코드': 'Mã nhà cung cấp',
  '판매 페이지 주소': 'URL trang bán hàng',
  'Amazon 판매 계정의 로그인과 식별 정보입니다.':
      'Thông tin đăng nhập và định danh của tài khoản người bán Amazon.',
  '계정 이메일': 'Email tài khoản',
  'Apple 개발자 계정과 팀 식별 정보입니다.':
      'Tài khoản nhà phát triển Apple và định danh của nhóm.',
  '앱별 비밀번호': 'Mật khẩu dành riêng cho ứng dụng',
  '자동화 도구용 app-specific password':
      'Mật khẩu dành riêng cho ứng dụng dùng cho công cụ tự động hóa',
  'Google Play 개발자 계정 정보입니다.': 'Thông tin tài khoản nhà phát triển Google Play.',
  '개발자 ID': 'ID nhà phát triển',
  '결제 API (Dodo Payments)': 'API thanh toán (Dodo Payments)',
  'Dodo Payments 키를 보관하는 템플릿입니다. 현재 Dodo용 AI 실행 작업은 지원하지 않습니다.':
      'Mẫu để lưu khóa Dodo Payments. Hiện chưa hỗ trợ chạy tác vụ AI cho Dodo.',
  'Dodo Payments 서버용 비밀 키. 보관용이며 현재 AI 실행 작업은 지원하지 않습니다.':
      'Khóa bí mật máy chủ của Dodo Payments. Chỉ để lưu giữ; hiện chưa hỗ trợ chạy tác vụ AI.',
  '웹훅 서명의 로컬 HMAC 검증용이라 창구로 쓸 수 없고 사람이 복사해 넣습니다.':
      'Dùng để xác minh chữ ký webhook bằng HMAC trên máy, nên không thể dùng qua ứng dụng; người dùng tự sao chép vào.',
  '일반 로그인': 'Đăng nhập',
  '웹사이트·서비스 하나의 로그인 정보입니다.':
      'Thông tin đăng nhập của một trang web hoặc dịch vụ.',
  '사이트': 'Trang web',
  '주소 또는 서비스 이름': 'Địa chỉ hoặc tên dịch vụ',
  '아이디': 'Tên đăng nhập',
  '잘못된 템플릿 키: ': 'Khóa mẫu không hợp lệ: ',
  '중복 템플릿 키: ': 'Khóa mẫu bị trùng: ',
  '템플릿 이름 오류: ': 'Lỗi tên mẫu: ',
  '필드 개수 오류: ': 'Lỗi số lượng trường: ',
  '필드 이름 오류: ': 'Lỗi tên trường: ',
  '중복 필드 이름: ': 'Tên trường bị trùng: ',
  '필드 설명 오류: ': 'Lỗi mô tả trường: ',

  // editors
  '값 보기': 'Xem giá trị',
  'AI 접근': 'Truy cập AI',
  '예: 사업자등록번호, Dodo API 키': 'Ví dụ: mã số doanh nghiệp, khóa API Dodo',
  '저장': 'Lưu',
  '“{name}” 데이터를 저장했습니다.': 'Đã lưu “{name}”.',
  '이름': 'Tên',
  '값': 'Giá trị',
  '설명 (선택)': 'Mô tả (không bắt buộc)',
  '폴더': 'Thư mục',
  '데이터 추가': 'Thêm dữ liệu',
  '데이터 제거': 'Xóa dữ liệu',
  '예: Dodo Payments, 쿠팡 판매자': 'Ví dụ: Dodo Payments, người bán Coupang',
  '데이터 {count}개': '{count} mục dữ liệu',
  '데이터': 'Dữ liệu',
  '“{name}” 그룹을 저장했습니다.': 'Đã lưu nhóm “{name}”.',
  '그룹 이름': 'Tên nhóm',
  '＋ 데이터 추가': '＋ Thêm dữ liệu',
  '새 그룹': 'Nhóm mới',
  '이 템플릿으로 그룹 만들기': 'Tạo nhóm từ mẫu này',
  '템플릿': 'Mẫu',
  '닫기': 'Đóng',

  // create and unlock
  '10자 이상의 기억할 수 있는 암호문구': 'Cụm mật khẩu dễ nhớ từ 10 ký tự trở lên',
  '한 번 더 입력': 'Nhập lại một lần nữa',
  '암호화 금고 만들기': 'Tạo kho mã hóa',
  'Wi-Fi로 금고 가져오기': 'Nhập kho qua Wi-Fi',
  '백업 파일로 금고 가져오기': 'Nhập kho từ tệp sao lưu',
  '비밀번호가 일치하지 않습니다.': 'Mật khẩu không khớp.',
  '마스터 비밀번호': 'Mật khẩu chính',
  '비밀번호 확인': 'Xác nhận mật khẩu',
  'Tamberlyn 시작하기': 'Bắt đầu với Tamberlyn',
  '마스터 비밀번호는 금고를 열고 보관한 정보를 꺼내 쓸 때 필요하며, 잊어버리면 복구할 수 없으니 주의하세요.':
      'Bạn cần mật khẩu chính để mở kho và sử dụng những gì đã lưu. Nếu quên, mật khẩu không thể khôi phục, vì vậy hãy cẩn thận.',
  '다른 PC에서 쓰던 금고나 저장해 둔 백업 파일이 있나요? 보관했던 정보를 이 컴퓨터로 가져오세요. 그 기기를 켤 수 있으면 코드 하나로 바로 불러올 수도 있습니다.':
      'Bạn có kho từng dùng trên máy tính khác hoặc tệp sao lưu đã lưu? Hãy chuyển những gì bạn đã lưu sang máy tính này. Nếu có thể bật thiết bị đó, chỉ cần một mã là chuyển được ngay.',
  '비밀번호 입력': 'Nhập mật khẩu',
  '금고 열기': 'Mở kho',
  '반복 입력으로 잠시 대기 중입니다. {seconds}초 후 다시 시도하세요.':
      'Quá nhiều lần thử, đang tạm chờ. Hãy thử lại sau {seconds} giây.',
  '불러오는 중…': 'Đang tải…',
  '금고가 잠겨 있어요': 'Kho đang bị khóa',
  '마스터 비밀번호는 이 기기 밖으로 전송되지 않습니다.':
      'Mật khẩu chính không bao giờ rời khỏi thiết bị này.',
  '백업에서 복구': 'Khôi phục từ bản sao lưu',

  // fields
  '동영상 파일': 'Tệp video',
  '오디오 파일': 'Tệp âm thanh',
  '{format} 이미지': 'Ảnh {format}',
  '이미지': 'Ảnh',
  '(비어 있음)': '(trống)',
  '동영상': 'Video',
  '오디오': 'Âm thanh',
  '“{name}” 정보에 AI 접근을 허용했습니다.': 'Đã cho phép AI truy cập “{name}”.',
  '“{name}” 정보의 AI 접근을 껐습니다.': 'Đã tắt quyền truy cập AI của “{name}”.',
  '비밀 아님': 'Không bí mật',
  '10초 동안 보기': 'Hiện trong 10 giây',
  '재생': 'Phát',
  '비밀 아님 · 이미지 보기': 'Không bí mật · Xem ảnh',
  '이미지 보기': 'Xem ảnh',
  '{name} 클립보드에 복사': 'Sao chép {name} vào bộ nhớ tạm',
  '이미지를 클립보드에 복사했습니다.': 'Đã sao chép ảnh vào bộ nhớ tạm.',
  '클립보드에 복사했습니다.': 'Đã sao chép vào bộ nhớ tạm.',
  '파일 저장': 'Lưu tệp',
  '이미지 저장': 'Lưu ảnh',
  '“{name}”을(를) 비밀이 아닌 설정값으로 표시합니다. 이 금고에 연결된 모든 AI가 실제 값을 그대로 읽을 수 있게 됩니다. 앞으로 연결할 AI도 포함됩니다.':
      '“{name}” sẽ được đánh dấu là giá trị cài đặt không bí mật. Mọi AI kết nối với kho này sẽ đọc được giá trị thật nguyên vẹn, kể cả các AI bạn kết nối sau này.',
  '값이 AI 서비스(Anthropic·OpenAI 등)로 전송되어 대화·결과물에 포함될 수 있습니다. 포트 번호·공개 URL처럼 비밀이 아닌 값에만 쓰세요.':
      'Giá trị có thể được gửi tới các dịch vụ AI (Anthropic, OpenAI, v.v.) và xuất hiện trong cuộc trò chuyện và kết quả. Chỉ dùng cho các giá trị không bí mật như số cổng hoặc URL công khai.',
  '이미 AI에 전달된 값은 나중에 이 설정을 꺼도 회수되지 않습니다.':
      'Giá trị đã gửi cho AI sẽ không được thu hồi dù sau này bạn tắt cài đặt này.',
  '비밀 아님을 켠 상태로 저장하면 바뀐 값도 공개됩니다.':
      'Nếu lưu khi “Không bí mật” đang bật, giá trị đã thay đổi cũng sẽ được công khai.',
  '이해했으며 비밀 아님으로 표시': 'Tôi đã hiểu, đánh dấu là không bí mật',
  '비밀 아님으로 표시했습니다. AI가 이 값을 그대로 읽습니다.':
      'Đã đánh dấu là không bí mật. AI sẽ đọc nguyên giá trị này.',
  '비밀 아님 표시를 껐습니다. 이미 전달된 값은 회수되지 않습니다.':
      'Đã tắt đánh dấu “Không bí mật”. Các giá trị đã gửi sẽ không được thu hồi.',
  '삭제': 'Xóa',
  '데이터를 삭제할까요?': 'Xóa dữ liệu này?',
  '“{name}” 데이터와 값이 삭제되며 되돌릴 수 없습니다.':
      '“{name}” và giá trị của nó sẽ bị xóa và không thể hoàn tác.',
  '데이터 삭제': 'Xóa dữ liệu',
  '편집': 'Chỉnh sửa',

  // settings frame
  '일반': 'Chung',
  '접근 기록': 'Nhật ký truy cập',
  '보안': 'Bảo mật',
  '백업': 'Sao lưu',
  '사용법': 'Cách dùng',
  '언어': 'Ngôn ngữ',
  '언어를 저장했습니다.': 'Đã lưu ngôn ngữ.',
  '설정': 'Cài đặt',

  // shell, folders and records
  '여기에 놓으면 폴더 삭제': 'Thả vào đây để xóa thư mục',
  '내 데이터 검색': 'Tìm trong dữ liệu của tôi',
  '전체 보기': 'Xem tất cả',
  '폴더 추가 및 관리': 'Thêm và quản lý thư mục',
  '금고 잠그기': 'Khóa kho',
  '금고 잠그기 (Ctrl/⌘ + L)': 'Khóa kho (Ctrl/⌘ + L)',
  '끌어서 순서 바꾸기': 'Kéo để sắp xếp lại',
  '폴더는 하나 이상 있어야 합니다.': 'Phải có ít nhất một thư mục.',
  '“{name}” 폴더를 삭제할까요?': 'Xóa thư mục “{name}”?',
  '이 폴더는 비어 있습니다.': 'Thư mục này trống.',
  '이 폴더에는 그룹·데이터 {count}개(데이터 {fields}개)가 있습니다. 데이터까지 지우면 값은 되돌릴 수 없습니다. 폴더만 지우면 안의 내용은 첫 번째 폴더로 옮겨져 그대로 남습니다.':
      'Thư mục này có {count} nhóm/dữ liệu ({fields} mục dữ liệu). Nếu xóa cả dữ liệu, giá trị sẽ không thể khôi phục. Nếu chỉ xóa thư mục, nội dung bên trong sẽ được chuyển sang thư mục đầu tiên và giữ nguyên.',
  '폴더 삭제': 'Xóa thư mục',
  '폴더만 삭제 (내용은 남김)': 'Chỉ xóa thư mục (giữ nội dung)',
  '폴더와 내용 모두 삭제': 'Xóa thư mục và toàn bộ nội dung',
  '“{name}” 폴더와 내용을 삭제했습니다.': 'Đã xóa thư mục “{name}” và nội dung của nó.',
  '“{name}” 폴더를 삭제했습니다. 내용은 첫 번째 폴더로 옮겼습니다.':
      'Đã xóa thư mục “{name}”. Nội dung đã được chuyển sang thư mục đầu tiên.',
  '아직 폴더가 없습니다.': 'Chưa có thư mục nào.',
  '폴더 이름': 'Tên thư mục',
  '새 폴더 이름 (예: 사업자 정보, API 키)':
      'Tên thư mục mới (ví dụ: thông tin doanh nghiệp, khóa API)',
  '추가': 'Thêm',
  '정렬': 'Sắp xếp',
  '이 폴더는 비어 있습니다': 'Thư mục này trống',
  '첫 데이터를 넣으세요': 'Hãy thêm dữ liệu đầu tiên',
  '사업자등록번호, 스토어 계정, 결제 API 키처럼 다시 쓸 값을 이름과 함께 넣어 두세요.':
      'Hãy lưu kèm tên những giá trị bạn dùng lại, như mã số doanh nghiệp, tài khoản cửa hàng hay khóa API thanh toán.',
  '관련 데이터는 그룹으로 묶을 수 있습니다.': 'Có thể gom dữ liệu liên quan thành nhóm.',
  '템플릿에서 고르기': 'Chọn từ mẫu',
  '더 보기': 'Xem thêm',
  '접기': 'Thu gọn',
  '펼치기': 'Mở rộng',

  // search
  '이름·설명·초성으로 검색': 'Tìm theo tên, mô tả hoặc phụ âm đầu',
  '값 내용도 검색': 'Tìm cả trong giá trị',
  '값 내용에서 일치': 'Khớp trong giá trị',
  '검색하지 못했습니다. 다시 입력해 주세요.': 'Không thể tìm kiếm. Vui lòng nhập lại.',
  '{count}개 검색 결과': '{count} kết quả tìm kiếm',
  '검색 결과가 없습니다': 'Không có kết quả',
  '검색 중…': 'Đang tìm…',
  '맨 위로': 'Lên đầu',
  '맨 아래로': 'Xuống cuối',

  // AI screens and the approval dialog
  '거부': 'Từ chối',
  '이번만': 'Chỉ lần này',
  '24시간': '24 giờ',
  '7일': '7 ngày',
  '30일': '30 ngày',
  '항상': 'Luôn luôn',
  '헤더 {name}': 'Header {name}',
  '본문': 'Nội dung',
  '(없음)': '(không có)',
  '쓰기 요청입니다. 이 서비스에 값이 저장되면 AI가 다른 경로로 읽어 값을 되찾을 수 있습니다. 값이 인증 자리에만 쓰이는지 확인하세요.':
      'Đây là yêu cầu ghi. Nếu dịch vụ này lưu giá trị, AI có thể đọc lại giá trị qua đường khác. Hãy kiểm tra để chắc chắn giá trị chỉ dùng ở vị trí xác thực.',
  '값이 인증 헤더가 아니라 본문·URL에 들어갑니다. 이 서비스가 그 값을 저장하거나 되돌려 줄 수 있는지 확인하세요.':
      'Giá trị được đưa vào nội dung hoặc URL chứ không phải header xác thực. Hãy kiểm tra xem dịch vụ này có thể lưu hoặc trả lại giá trị đó hay không.',
  '{client}이(가) “{record} / {field}” 데이터를 {host}에 보내려고 합니다.':
      '{client} muốn gửi dữ liệu “{record} / {field}” tới {host}.',
  '보낼 곳': 'Nơi gửi',
  '이번 요청': 'Yêu cầu lần này',
  '값 자리': 'Vị trí giá trị',
  '허용하면 Tamberlyn가 이 서비스에 직접 요청을 보내고 값을 헤더·본문·URL의 표시된 자리에만 넣습니다. AI는 값을 받지 않고 값은 AI의 코드에도 닿지 않습니다. 같은 서비스의 다른 경로·메서드는 다시 묻지 않고, 다른 서비스는 다시 묻습니다. ‘이번만’은 이번 요청 한 번만 허용합니다.':
      'Nếu bạn cho phép, Tamberlyn sẽ tự gửi yêu cầu tới dịch vụ này và chỉ đặt giá trị vào các vị trí đã hiển thị trong header, nội dung hoặc URL. AI không nhận giá trị và giá trị cũng không chạm tới mã của AI. Các đường dẫn và phương thức khác của cùng dịch vụ sẽ không hỏi lại; dịch vụ khác sẽ hỏi lại. ‘Chỉ lần này’ chỉ cho phép đúng một yêu cầu này.',
  '이전에 승인한 실행 파일의 내용이 바뀌었습니다. 확인한 뒤 다시 승인하세요.':
      'Nội dung của chương trình bạn đã phê duyệt trước đó đã thay đổi. Hãy kiểm tra rồi phê duyệt lại.',
  '이 프로그램은 인자로 받은 코드를 실행하는 인터프리터·셸입니다. 인자는 다시 묻지 않으므로 기간 승인은 이 프로그램으로 무엇이든 실행하게 허용하는 것과 같습니다. 서버 비밀은 프록시 운반체나 대신 보내기로 쓰게 하세요.': 'Chương trình này là trình thông dịch hoặc shell chạy mã nhận qua đối số. Đối số sẽ không được hỏi lại, nên phê duyệt theo thời hạn đồng nghĩa với cho phép chương trình này chạy bất cứ thứ gì. Hãy để bí mật máy chủ được dùng qua phương thức proxy hoặc gửi thay.',
  '프록시는 값을 프로세스에 직접 주지 않습니다. 다만 이 프로그램이 허용된 서비스에 값을 저장한 뒤 다른 경로로 읽으면 값을 알아낼 수 있습니다. 신뢰하는 프로그램에만 허용하세요.':
      'Proxy không trao giá trị trực tiếp cho tiến trình. Tuy nhiên, nếu chương trình này lưu giá trị vào dịch vụ được phép rồi đọc lại qua đường khác, nó có thể biết được giá trị. Chỉ cho phép những chương trình bạn tin cậy.',
  'SSH agent: 키 원문은 프로세스에 가지 않지만, 이 프로그램은 실행 중 어느 서버에든 이 키로 서명받을 수 있습니다.':
      'SSH agent: bản thân khóa không tới được tiến trình, nhưng trong lúc chạy, chương trình này có thể dùng khóa này để ký cho bất kỳ máy chủ nào.',
  '실행 파일': 'Chương trình',
  '서명': 'Chữ ký',
  '서명 없음': 'Không có chữ ký',
  '작업 폴더': 'Thư mục làm việc',
  '환경 변수': 'Biến môi trường',
  '함께 쓰는 데이터': 'Dữ liệu dùng kèm',
  '이번 인자': 'Đối số lần này',
  '{client}이(가) “{record} / {field}” 데이터를 {tool}에 쓰려고 합니다.':
      '{client} muốn dùng dữ liệu “{record} / {field}” với {tool}.',
  '허용하면 Tamberlyn가 이 실행 파일을 직접 띄우고 값을 위에 적힌 방식으로만 넣습니다. AI는 값을 받지 않습니다. 인자는 실행마다 AI가 바꿀 수 있고, 실행 파일·폴더·변수 이름·운반체·host가 바뀌면 다시 묻습니다. ‘이번만’은 이번 인자로 한 번만 허용합니다.':
      'Nếu bạn cho phép, Tamberlyn sẽ tự khởi chạy chương trình này và chỉ truyền giá trị theo cách đã ghi ở trên. AI không nhận giá trị. AI có thể đổi đối số ở mỗi lần chạy; nếu chương trình, thư mục, tên biến, phương thức truyền hoặc host thay đổi thì sẽ hỏi lại. ‘Chỉ lần này’ chỉ cho phép chạy một lần với đối số lần này.',
  '임시 파일 경로': 'đường dẫn tệp tạm',
  '프록시: {hosts}에만 값 주입, 프로세스는 가짜 토큰만 받음':
      'proxy: chỉ chèn giá trị cho {hosts}, tiến trình chỉ nhận token giả',
  'SSH agent: 키는 Tamberlyn 안에서만 서명': 'SSH agent: khóa chỉ ký bên trong Tamberlyn',
  '실행에 넣기 · {tool}': 'Truyền vào khi chạy · {tool}',
  '대신 보내기 · {host}': 'Gửi thay · {host}',
  '승인됨': 'Đã phê duyệt',
  '일시 중지 · AI 접근 꺼짐': 'Tạm dừng · đã tắt truy cập AI',
  '비활성 · 다시 승인해야 합니다': 'Không hoạt động · cần phê duyệt lại',
  '한 번만 허용': 'Cho phép một lần',
  '만료': 'Hết hạn',
  '자동 승인': 'Tự động phê duyệt',
  '시간 초과': 'Hết thời gian chờ',
  '성공': 'Thành công',
  '실패 (종료 코드 {code})': 'Thất bại (mã thoát {code})',
  'AI에게 전달됨': 'Đã gửi cho AI',
  '값이 출력되어 AI에게 보류': 'Giữ lại không gửi AI: có giá trị bị in ra',
  '(출력 없음)': '(không có đầu ra)',
  'ChatGPT 연결 상태를 확인하지 못했습니다': 'Không thể kiểm tra trạng thái kết nối ChatGPT',
  '연결 안 됨': 'Chưa kết nối',
  'PC 연결됨': 'Đã kết nối với máy tính',
  'OpenAI 연결 확인 중…': 'Đang kiểm tra kết nối OpenAI…',
  '연결 중지됨': 'Đã dừng kết nối',
  '“{field}” 사용을 허용했습니다. AI가 같은 요청을 다시 보내면 실행됩니다.':
      'Đã cho phép dùng “{field}”. Yêu cầu sẽ được thực hiện khi AI gửi lại cùng yêu cầu đó.',
  'AI 사용 요청을 거부했습니다.': 'Đã từ chối yêu cầu sử dụng của AI.',
  'AI 사용 승인': 'Phê duyệt cho AI sử dụng',
  'Claude의 Code 탭(로컬)에서는 /mcp로 연결을, /tmbl로 사용 안내를 확인하세요. Chat 탭에서는 + → 커넥터를 여세요.':
      'Trong tab Code của Claude (cục bộ), kiểm tra kết nối bằng /mcp và hướng dẫn sử dụng bằng /tmbl. Trong tab Chat, mở + → Trình kết nối.',
  '연결을 켠 뒤 AI의 새 대화에서 ‘Tamberlyn 데이터 이름을 확인해 줘’라고 요청하세요.':
      'Sau khi bật kết nối, hãy yêu cầu AI trong một cuộc trò chuyện mới: ‘Kiểm tra tên dữ liệu Tamberlyn giúp tôi’.',
  '{name} 사용 안내': 'Hướng dẫn dùng {name}',
  '연결됨': 'Đã kết nối',
  '설치되지 않음': 'Chưa cài đặt',
  '{name} 연결 ({place})': 'Kết nối {name} ({place})',
  '연결 중…': 'Đang kết nối…',
  '해제 중…': 'Đang ngắt…',
  '찾는 중…': 'Đang tìm…',
  '다시 찾기': 'Tìm lại',
  '내 컴퓨터에서 AI 찾기': 'Tìm AI trên máy tính của tôi',
  '아직 연결할 AI를 찾지 못했습니다. AI 앱을 설치한 뒤 다시 찾기를 누르세요.':
      'Chưa tìm thấy AI nào để kết nối. Hãy cài ứng dụng AI rồi bấm Tìm lại.',
  '모두 연결': 'Kết nối tất cả',
  '내 컴퓨터의 AI': 'AI trên máy tính của tôi',
  '앱과 웹에서 이 PC의 금고를 사용합니다.': 'Dùng kho của máy tính này từ ứng dụng và web.',
  '연결하기': 'Kết nối',
  '30초 안에 연결을 확인하지 못했습니다. 연결 프로그램은 계속 실행될 수 있습니다. 터널 ID·실행용 키의 Read/Use 권한과 인터넷 연결을 확인한 뒤 ‘상태 새로고침’을 누르거나 연결을 해제하세요.':
      'Không thể xác nhận kết nối trong 30 giây. Chương trình kết nối có thể vẫn đang chạy. Hãy kiểm tra ID đường hầm, quyền Read/Use của khóa chạy và kết nối internet, rồi bấm ‘Làm mới trạng thái’ hoặc ngắt kết nối.',
  '확인 중…': 'Đang kiểm tra…',
  '다시 연결': 'Kết nối lại',
  'ChatGPT 요청 확인됨': 'Đã nhận yêu cầu từ ChatGPT',
  'ChatGPT에서 Tamberlyn를 선택해 상태 확인을 요청하세요.':
      'Trong ChatGPT, hãy chọn Tamberlyn và yêu cầu kiểm tra trạng thái.',
  '연결용 API 키 저장됨': 'Đã lưu khóa API kết nối',
  '연결용 API 키가 필요합니다': 'Cần có khóa API kết nối',
  '연결 해제': 'Ngắt kết nối',
  'ChatGPT 연결을 해제할까요?': 'Ngắt kết nối ChatGPT?',
  '연결 관리': 'Quản lý kết nối',
  '금고를 잠그면 연결이 멈추고, 열면 자동으로 다시 연결됩니다.':
      'Khóa kho sẽ dừng kết nối; mở kho sẽ tự động kết nối lại.',
  '연결 정보 변경': 'Đổi thông tin kết nối',
  '상태 새로고침': 'Làm mới trạng thái',
  'ChatGPT 열기': 'Mở ChatGPT',
  '1. OpenAI에서 준비': '1. Chuẩn bị trên OpenAI',
  '2. 이 PC에 연결': '2. Kết nối máy tính này',
  '3. ChatGPT에 추가': '3. Thêm vào ChatGPT',
  '터널 ID': 'ID đường hầm',
  '새 키 입력': 'Nhập khóa mới',
  '연결용 API 키': 'Khóa API kết nối',
  '공식 연결 프로그램을 준비하는 중입니다. 잠시 기다려 주세요.':
      'Đang chuẩn bị chương trình kết nối chính thức. Vui lòng chờ.',
  'OpenAI Platform에서 터널을 만들고 ChatGPT 워크스페이스와 연결하세요. 터널 ID와 그 터널을 사용할 수 있는 런타임 API 키를 준비하세요.':
      'Hãy tạo đường hầm trên OpenAI Platform và liên kết với không gian làm việc ChatGPT. Chuẩn bị sẵn ID đường hầm và khóa API runtime có thể dùng đường hầm đó.',
  'OpenAI 터널 설정 열기': 'Mở cài đặt đường hầm OpenAI',
  '런타임 API 키': 'Khóa API runtime',
  '다음': 'Tiếp',
  '변경하고 연결': 'Thay đổi và kết nối',
  '설치하고 연결': 'Cài đặt và kết nối',
  '기존 키는 저장되어 있습니다. 변경할 때만 새 키를 입력하세요.':
      'Khóa hiện tại đã được lưu. Chỉ nhập khóa mới khi muốn thay đổi.',
  'OpenAI에서 발급한 터널 연결용 키를 입력하세요. AI 대화에 보내지 마세요.':
      'Hãy nhập khóa kết nối đường hầm do OpenAI cấp. Đừng gửi khóa này vào cuộc trò chuyện với AI.',
  'ChatGPT의 개발자 모드를 켜고 Plugins에서 연결을 추가하세요. Connection → Tunnel에서 같은 터널을 고른 뒤 새 일반 Chat에서 도구를 선택하세요. 앱과 웹에서 같은 계정을 사용하세요.':
      'Hãy bật chế độ nhà phát triển của ChatGPT và thêm kết nối trong Plugins. Chọn cùng đường hầm trong Connection → Tunnel, rồi chọn công cụ trong một Chat thông thường mới. Hãy dùng cùng một tài khoản trên ứng dụng và web.',
  '완료': 'Xong',
  'ChatGPT 연결 설정': 'Thiết lập kết nối ChatGPT',
  '허용 해제': 'Bỏ cho phép',
  '파일 읽기': 'Đọc tệp',
  '파일 수정': 'Sửa tệp',
  '명령 실행': 'Chạy lệnh',
  '프로젝트 허용': 'Cho phép dự án',
  '프로젝트': 'Dự án',
  '기본은 꺼짐입니다. 허용한 AI가 선택한 폴더의 파일을 읽고, 선택에 따라 수정하거나 명령을 실행합니다. 파일 내용과 실행 로그는 AI 서비스로 전달됩니다. 잠금·연결 해제·앱 종료 시 권한이 해제되고 실행 중인 명령도 끝납니다.':
      'Mặc định tắt. AI được cho phép sẽ đọc tệp trong thư mục đã chọn và, tùy lựa chọn, sửa tệp hoặc chạy lệnh. Nội dung tệp và nhật ký chạy sẽ được gửi tới dịch vụ AI. Khi khóa, ngắt kết nối hoặc thoát ứng dụng, quyền sẽ bị thu hồi và các lệnh đang chạy cũng kết thúc.',
  '연결 이름': 'Tên kết nối',
  '동의하고 폴더 선택': 'Đồng ý và chọn thư mục',
  '선택한 AI가 이 폴더의 파일을 읽습니다. 파일 내용과 실행 결과는 AI 서비스로 전송됩니다.':
      'AI đã chọn sẽ đọc tệp trong thư mục này. Nội dung tệp và kết quả chạy sẽ được gửi tới dịch vụ AI.',
  '명령 실행을 켜면 AI가 내 권한으로 프로그램을 실행해 다른 폴더와 인터넷에도 접근할 수 있습니다. 금고의 비밀값은 자동으로 제공하지 않습니다.':
      'Khi bật chạy lệnh, AI sẽ chạy chương trình bằng quyền của bạn và có thể truy cập các thư mục khác cũng như internet. Giá trị bí mật trong kho không được cung cấp tự động.',
  '승인 대기 {count}건': '{count} yêu cầu chờ phê duyệt',
  '승인 카드 열기': 'Mở thẻ phê duyệt',
  '모든 요청 자동 승인': 'Tự động phê duyệt mọi yêu cầu',
  '자동 승인을 켰습니다. AI 접근이 켜진 데이터의 요청은 묻지 않고 허용됩니다.':
      'Đã bật tự động phê duyệt. Yêu cầu đối với dữ liệu bật truy cập AI sẽ được cho phép mà không hỏi.',
  '자동 승인을 껐습니다. 자동으로 만들어진 승인을 모두 회수했습니다.':
      'Đã tắt tự động phê duyệt. Đã thu hồi mọi phê duyệt được tạo tự động.',
  'AI 접근이 켜진 데이터의 요청을 묻지 않고 허용합니다.':
      'Cho phép yêu cầu đối với dữ liệu bật truy cập AI mà không hỏi.',
  '켜기': 'Bật',
  '켜면 ‘AI 접근’이 켜진 데이터에 대한 AI의 사용 요청을 승인 카드 없이 바로 허용합니다. 값을 어느 서비스에 보내고 어느 프로그램에 넣을지는 AI가 정합니다.':
      'Khi bật, yêu cầu sử dụng của AI đối với dữ liệu bật ‘Truy cập AI’ sẽ được cho phép ngay mà không có thẻ phê duyệt. AI sẽ quyết định gửi giá trị tới dịch vụ nào và đưa vào chương trình nào.',
  '신뢰하는 AI와 작업에서만 쓰고, 필요한 동안만 켜 두세요. 환경 변수·임시 파일로 실행에 넣으면 그 프로그램은 값을 그대로 받습니다.': 'Chỉ dùng với AI và công việc bạn tin cậy, và chỉ bật trong thời gian cần thiết. Nếu truyền vào khi chạy qua biến môi trường hoặc tệp tạm, chương trình đó sẽ nhận nguyên giá trị.',
  '프록시·대신 보내기에서도, 허용한 서비스에 값을 저장하면 AI가 다른 경로로 다시 읽을 수 있습니다. 신뢰하는 프로그램과 요청만 허용하세요.':
      'Ngay cả với proxy hay gửi thay, nếu giá trị được lưu vào dịch vụ được phép, AI có thể đọc lại qua đường khác. Chỉ cho phép những chương trình và yêu cầu bạn tin cậy.',
  '전달된 값은 되돌릴 수 없습니다. 이 설정을 켠 동안 일어나는 일의 책임은 사용자에게 있으며, Tamberlyn는 그로 인한 손해에 책임지지 않습니다.':
      'Giá trị đã gửi đi không thể thu hồi. Người dùng chịu trách nhiệm về mọi việc xảy ra khi cài đặt này đang bật, và Tamberlyn không chịu trách nhiệm về thiệt hại phát sinh.',
  '자동 승인은 승인 목록에 ‘자동 승인’으로 표시되고, 이 설정을 끄면 모두 회수됩니다.':
      'Phê duyệt tự động được hiển thị là ‘Tự động phê duyệt’ trong danh sách phê duyệt và sẽ bị thu hồi toàn bộ khi tắt cài đặt này.',
  '이해했고 동의합니다.': 'Tôi đã hiểu và đồng ý.',
  '승인 목록을 불러오지 못했습니다. 잠금을 풀었는지 확인하고 다시 여세요.':
      'Không thể tải danh sách phê duyệt. Hãy kiểm tra xem kho đã được mở khóa chưa rồi mở lại.',
  '아직 승인이 없습니다. AI가 데이터를 처음 쓰려 할 때 승인 카드가 뜹니다.':
      'Chưa có phê duyệt nào. Thẻ phê duyệt sẽ hiện ra khi AI lần đầu muốn dùng dữ liệu.',
  '승인 회수': 'Thu hồi phê duyệt',
  '승인': 'Phê duyệt',
  '최근 실행 {count}건': '{count} lần chạy gần đây',
  'AI가 요청한 작업의 실행 결과입니다. 비밀값이 출력된 경우, 여기서는 값을 가려 보여주고 AI에는 해당 로그 전체를 보내지 않습니다.':
      'Kết quả chạy các tác vụ mà AI yêu cầu. Nếu có giá trị bí mật bị in ra, tại đây giá trị sẽ được che đi và toàn bộ nhật ký đó không được gửi cho AI.',
  '다른 연결이 없습니다.': 'Không có kết nối nào khác.',
  '현재 금고 외의 Tamberlyn 연결': 'Kết nối Tamberlyn ngoài kho hiện tại',
  '다른 금고에서 쓰는 등록일 수 있습니다. 선택한 AI 앱의 등록만 제거하며 금고와 승인, 저장된 키는 지우지 않습니다.':
      'Đây có thể là đăng ký mà kho khác đang dùng. Chỉ xóa đăng ký của ứng dụng AI đã chọn, không xóa kho, phê duyệt hay khóa đã lưu.',
  '등록 제거': 'Xóa đăng ký',
  '다른 연결 확인': 'Kiểm tra kết nối khác',
  'AI 연결 복구': 'Khôi phục kết nối AI',
  '이 금고에 없는 연결 요청': 'Yêu cầu từ kết nối không có trong kho này',
  '이전 등록이거나 다른 금고의 연결일 수 있습니다. 현재 연결의 등록 ID를 AI 앱에서 선택하세요. 재연결만으로 권한이 생기지 않습니다.':
      'Đây có thể là đăng ký cũ hoặc kết nối của kho khác. Hãy chọn ID đăng ký của kết nối hiện tại trong ứng dụng AI. Chỉ kết nối lại thì không được cấp quyền.',
  '예: 다른 AI 앱': 'Ví dụ: ứng dụng AI khác',
  '연결 만들기': 'Tạo kết nối',
  '연결 문제 해결·직접 등록': 'Khắc phục sự cố kết nối và đăng ký thủ công',
  '연결이 안 될 때 등록을 복구하거나, 목록에 없는 AI를 직접 추가합니다.':
      'Khôi phục đăng ký khi không kết nối được, hoặc tự thêm AI không có trong danh sách.',
  '다른 AI 직접 연결': 'Tự kết nối AI khác',
  '목록에 없는 AI 앱은 연결을 만든 뒤 표시되는 실행 파일과 인자를 그 앱의 MCP 설정에 등록하세요. 연결 ID는 비밀이 아닙니다.':
      'Với ứng dụng AI không có trong danh sách, hãy tạo kết nối rồi đăng ký chương trình và đối số hiển thị vào cài đặt MCP của ứng dụng đó. ID kết nối không phải là bí mật.',
  'AI에 관리자·무제한 명령 실행·파일·화면·클립보드·메모리 접근 권한을 주거나 OS가 탈취되면 Tamberlyn 밖의 접근을 막을 수 없습니다. 침해가 의심되면 연결을 끄고 비밀을 교체하세요.':
      'Nếu AI được cấp quyền quản trị, chạy lệnh không giới hạn, hoặc quyền truy cập tệp, màn hình, bộ nhớ tạm hay bộ nhớ, hoặc hệ điều hành bị chiếm quyền, Tamberlyn không thể ngăn truy cập bên ngoài nó. Nếu nghi ngờ bị xâm nhập, hãy tắt kết nối và thay các bí mật.',
  '등록 ID': 'ID đăng ký',
  '최근 요청': 'Yêu cầu gần nhất',
  '새 데이터에 자동으로 AI 접근 허용': 'Tự động cho phép AI truy cập dữ liệu mới',
  '모든 데이터에 AI 접근을 허용할까요?': 'Cho phép AI truy cập mọi dữ liệu?',
  '이 금고의 모든 데이터에 AI 접근을 켭니다. 이름과 설명이 연결된 AI에게 보이며, 값을 쓰려면 여전히 작업 승인이 필요합니다. 켠 뒤에 원하지 않는 데이터만 하나씩 다시 끄면 됩니다.':
      'Bật truy cập AI cho mọi dữ liệu trong kho này. Tên và mô tả sẽ hiển thị với AI đã kết nối; muốn dùng giá trị vẫn cần phê duyệt. Sau khi bật, chỉ cần tắt lại từng dữ liệu bạn không muốn chia sẻ.',
  '모두 허용': 'Cho phép tất cả',
  '모든 데이터의 AI 접근을 끌까요?': 'Tắt truy cập AI của mọi dữ liệu?',
  '이 금고의 모든 데이터에서 AI 접근을 끕니다. 이후 AI는 이름도 볼 수 없습니다. 이미 전달된 값은 회수되지 않습니다.':
      'Tắt truy cập AI cho mọi dữ liệu trong kho này. Sau đó AI sẽ không thấy cả tên. Các giá trị đã gửi sẽ không được thu hồi.',
  '모두 해제': 'Tắt tất cả',
  '데이터 {count}개에 AI 접근을 허용했습니다.': 'Đã cho phép AI truy cập {count} mục dữ liệu.',
  '데이터 {count}개의 AI 접근을 껐습니다.': 'Đã tắt truy cập AI của {count} mục dữ liệu.',
  'AI가 사용할 수 있는 데이터: {count}개': 'Dữ liệu AI có thể dùng: {count} mục',

  // native sentences of the AI commands
  '등록했습니다. Claude Code의 새 대화에서 tamberlyn 도구가 보입니다.':
      'Đã đăng ký. Công cụ tamberlyn sẽ xuất hiện trong cuộc trò chuyện mới của Claude Code.',
  '등록했습니다. Claude 앱을 완전히 종료했다가 다시 열면 새 대화에서 tamberlyn 도구가 보입니다.':
      'Đã đăng ký. Hãy thoát hẳn ứng dụng Claude rồi mở lại, công cụ tamberlyn sẽ xuất hiện trong cuộc trò chuyện mới.',
  'Codex에 등록했습니다. 새 대화에서 사용할 수 있습니다. 일반 Chat은 ChatGPT 연결에서 설정하세요.':
      'Đã đăng ký vào Codex. Có thể dùng trong cuộc trò chuyện mới. Với Chat thông thường, hãy thiết lập trong kết nối ChatGPT.',
  '실행기를 사용할 수 없습니다': 'Không thể dùng trình chạy',
  '승인 목록을 열지 못했습니다': 'Không thể mở danh sách phê duyệt',
  '승인 요청이 이미 끝났거나 만료되었습니다': 'Yêu cầu phê duyệt đã kết thúc hoặc hết hạn',
  '승인 요청을 확인하지 못했습니다': 'Không thể kiểm tra yêu cầu phê duyệt',
  '승인 요청이 손상되었습니다': 'Yêu cầu phê duyệt đã bị hỏng',
  '승인을 저장하지 못했습니다': 'Không thể lưu phê duyệt',
  'AI 연결을 확인하세요': 'Hãy kiểm tra kết nối AI',
  'AI 연결의 입력 범위를 확인하세요': 'Hãy kiểm tra phạm vi giá trị nhập của kết nối AI',
  'AI 연결 보안 저장소를 사용할 수 없습니다': 'Không thể dùng bộ lưu trữ an toàn của kết nối AI',
  'AI 연결 저장에 실패했습니다': 'Không thể lưu kết nối AI',
  'AI 연결 보안 저장소를 확인하세요': 'Hãy kiểm tra bộ lưu trữ an toàn của kết nối AI',
  'AI 연결 정리에 실패했습니다': 'Không thể dọn dẹp kết nối AI',
  'AI 권한은 회수했습니다. 이 PC의 AI 앱 등록과 보안 저장소 정리를 확인하세요.':
      'Đã thu hồi quyền AI. Hãy kiểm tra đăng ký ứng dụng AI và việc dọn dẹp bộ lưu trữ an toàn trên máy tính này.',
  'AI 호스트 종류를 확인하세요': 'Hãy kiểm tra loại host AI',
  'AI 호스트 위치를 확인하세요': 'Hãy kiểm tra vị trí host AI',
  'AI 연결 프로그램 경로를 표시할 수 없습니다':
      'Không thể hiển thị đường dẫn chương trình kết nối AI',
  '이 정보에 작업을 허용할 수 없습니다': 'Không thể cho phép thao tác đó với mục này',
  '승인 개수 상한에 도달했습니다': 'Đã đạt giới hạn số lượng phê duyệt',
  '아직 사용할 수 없는 명령입니다: ': 'Lệnh này chưa thể sử dụng: ',
  '한 레코드의 정보가 120개를 넘게 되어 금고를 합치지 못했습니다':
      'Không thể gộp kho: một bản ghi sẽ có hơn 120 mục',
  '폴더나 레코드가 금고 규칙에 맞지 않게 되어 금고를 합치지 못했습니다':
      'Không thể gộp kho: một thư mục hoặc bản ghi sẽ vi phạm quy tắc của kho',
  '정보 이름이나 값이 금고 규칙에 맞지 않게 되어 금고를 합치지 못했습니다':
      'Không thể gộp kho: tên hoặc giá trị của một mục sẽ vi phạm quy tắc của kho',
  '같은 정보가 두 곳에 들어가게 되어 금고를 합치지 못했습니다':
      'Không thể gộp kho: cùng một mục sẽ nằm ở hai nơi',
  '관리 번호가 겹치는 정보가 생겨 금고를 합치지 못했습니다':
      'Không thể gộp kho: hai mục sẽ trùng số quản lý',
});
