// Record templates: a name, a description and empty fields. Names and labels are
// translation keys.

export const TEMPLATES = Object.freeze([
  {
    key: "business",
    name: "사업자 기본 정보",
    description: "세금계산서·입점 서류·고객 안내에 반복해서 쓰는 사업자 정보입니다.",
    fields: [["사업자명"], ["사업자 등록번호"], ["대표자명"], ["사업장 주소"], ["고객 지원 이메일"], ["고객 지원 전화"], ["세금 식별번호", "해당하는 경우 입력하세요."]],
  },
  {
    key: "naver-smartstore",
    name: "네이버 스마트스토어",
    description: "스마트스토어 운영에 필요한 계정과 스토어 정보입니다.",
    fields: [["판매자 ID"], ["비밀번호"], ["스토어 주소"], ["정산 계좌", "은행·계좌번호·예금주"]],
  },
  {
    key: "coupang-wing",
    name: "쿠팡 Wing",
    description: "쿠팡 판매자센터 로그인과 업체 정보입니다.",
    fields: [["Wing 로그인 ID"], ["비밀번호"], ["업체 코드"], ["판매 페이지 주소"]],
  },
  {
    key: "amazon-seller-central",
    name: "Amazon Seller Central",
    description: "Amazon 판매 계정의 로그인과 식별 정보입니다.",
    fields: [["계정 이메일"], ["비밀번호"], ["Seller ID"], ["스토어 주소"]],
  },
  {
    key: "apple-app-store-connect",
    name: "Apple App Store Connect",
    description: "Apple 개발자 계정과 팀 식별 정보입니다.",
    fields: [["계정 이메일"], ["비밀번호"], ["Team ID"], ["앱별 비밀번호", "자동화 도구용 app-specific password"]],
  },
  {
    key: "google-play-console",
    name: "Google Play Console",
    description: "Google Play 개발자 계정 정보입니다.",
    fields: [["계정 이메일"], ["비밀번호"], ["개발자 ID"]],
  },
  {
    key: "payment-api",
    name: "결제 API (Dodo Payments)",
    description: "Dodo Payments 키를 보관하는 템플릿입니다. 현재 Dodo용 AI 실행 작업은 지원하지 않습니다.",
    fields: [
      ["dodo-api-key", "Dodo Payments 서버용 비밀 키. 보관용이며 현재 AI 실행 작업은 지원하지 않습니다."],
      ["dodo-webhook-key", "웹훅 서명의 로컬 HMAC 검증용이라 창구로 쓸 수 없고 사람이 복사해 넣습니다."],
      ["계정 이메일"],
    ],
  },
  {
    key: "login",
    name: "일반 로그인",
    description: "웹사이트·서비스 하나의 로그인 정보입니다.",
    fields: [["사이트", "주소 또는 서비스 이름"], ["아이디"], ["비밀번호"]],
  },
].map((tpl) => Object.freeze({
  ...tpl,
  fields: Object.freeze(tpl.fields.map(([label, description = ""]) => Object.freeze({ label, description }))),
})));

const utf8Length = (text) => new TextEncoder().encode(text).length;

// Every problem of the list, empty when it is sound.
export function templateProblems(templates) {
  const problems = [];
  const keys = new Set();
  for (const tpl of templates) {
    if (typeof tpl.key !== "string" || !/^[a-z0-9-]{1,64}$/.test(tpl.key)) problems.push("잘못된 템플릿 키: " + tpl.key);
    if (keys.has(tpl.key)) problems.push("중복 템플릿 키: " + tpl.key);
    keys.add(tpl.key);
    if (typeof tpl.name !== "string" || tpl.name.trim() === "" || utf8Length(tpl.name) > 200) problems.push("템플릿 이름 오류: " + tpl.key);
    const fields = Array.isArray(tpl.fields) ? tpl.fields : [];
    if (fields.length < 1 || fields.length > 100) problems.push("필드 개수 오류: " + tpl.key);
    const labels = new Set();
    for (const field of fields) {
      const label = field.label;
      if (typeof label !== "string" || label.trim() === "" || utf8Length(label) > 200) {
        problems.push("필드 이름 오류: " + tpl.key + "." + label);
        continue;
      }
      if (labels.has(label)) problems.push("중복 필드 이름: " + tpl.key + "." + label);
      labels.add(label);
      if (typeof field.description === "string" && utf8Length(field.description) > 500) problems.push("필드 설명 오류: " + tpl.key + "." + label);
    }
  }
  return problems;
}

export function assertTemplates(templates = TEMPLATES) {
  const problems = templateProblems(templates);
  if (problems.length) throw new Error(problems.join("; "));
}
