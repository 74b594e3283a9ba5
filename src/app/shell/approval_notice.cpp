#include "app/shell/approval_notice.h"

#include <array>

#include "app/shell/messages.h"

namespace tamberlyn::shell {

namespace {

struct Words {
  std::string_view language;
  std::string_view title;
  std::string_view run;   // {client} {record} {field} {tool}
  std::string_view send;  // {client} {record} {field} {host}
  std::string_view action;
};

constexpr std::array<Words, 15> kWords = {{
    {"en", "Approve AI use", "{client} wants to use “{record} / {field}” with {tool}.",
     "{client} wants to send “{record} / {field}” to {host}.", "Open the approval card"},
    {"ko", kApprovalNoticeTitleText, kApprovalNoticeRunText, kApprovalNoticeSendText,
     kApprovalNoticeActionText},
    {"pt", "Aprovar uso pela IA", "{client} quer usar “{record} / {field}” com {tool}.",
     "{client} quer enviar “{record} / {field}” para {host}.", "Abrir o cartão de aprovação"},
    {"es", "Aprobar uso de IA", "{client} quiere usar “{record} / {field}” con {tool}.",
     "{client} quiere enviar “{record} / {field}” a {host}.", "Abrir la tarjeta de aprobación"},
    {"ja", "AI の使用を承認", "{client} が「{record} / {field}」を {tool} で使おうとしています。",
     "{client} が「{record} / {field}」を {host} に送信しようとしています。", "承認カードを開く"},
    {"fr", "Approuver l’utilisation par l’IA",
     "{client} veut utiliser « {record} / {field} » avec {tool}.",
     "{client} veut envoyer « {record} / {field} » à {host}.", "Ouvrir la carte d’approbation"},
    {"de", "KI-Nutzung freigeben", "{client} möchte „{record} / {field}“ mit {tool} verwenden.",
     "{client} möchte „{record} / {field}“ an {host} senden.", "Freigabekarte öffnen"},
    {"ru", "Одобрить использование ИИ",
     "{client} хочет использовать «{record} / {field}» в {tool}.",
     "{client} хочет отправить «{record} / {field}» на {host}.", "Открыть карточку одобрения"},
    {"it", "Approva l’uso da parte dell’IA",
     "{client} vuole usare “{record} / {field}” con {tool}.",
     "{client} vuole inviare “{record} / {field}” a {host}.", "Apri la scheda di approvazione"},
    {"pl", "Zatwierdź użycie przez AI", "{client} chce użyć „{record} / {field}” w {tool}.",
     "{client} chce wysłać „{record} / {field}” do {host}.", "Otwórz kartę zatwierdzenia"},
    {"nl", "AI-gebruik goedkeuren", "{client} wil ‘{record} / {field}’ gebruiken met {tool}.",
     "{client} wil ‘{record} / {field}’ naar {host} sturen.", "Goedkeuringskaart openen"},
    {"zh-Hans", "批准 AI 使用", "{client} 想在 {tool} 中使用“{record} / {field}”数据。",
     "{client} 想把“{record} / {field}”数据发送到 {host}。", "打开批准卡片"},
    {"zh-Hant", "核准 AI 使用", "{client} 想在 {tool} 中使用「{record} / {field}」資料。",
     "{client} 想將「{record} / {field}」資料傳送到 {host}。", "開啟核准卡片"},
    {"vi", "Phê duyệt cho AI sử dụng",
     "{client} muốn dùng dữ liệu “{record} / {field}” với {tool}.",
     "{client} muốn gửi dữ liệu “{record} / {field}” tới {host}.", "Mở thẻ phê duyệt"},
    {"th", "อนุมัติการใช้งานของ AI", "{client} ต้องการใช้ข้อมูล “{record} / {field}” กับ {tool}",
     "{client} ต้องการส่งข้อมูล “{record} / {field}” ไปยัง {host}", "เปิดการ์ดอนุมัติ"},
}};

// One pass over the template: a name inside a value is not replaced again.
std::string fill(std::string_view text, const commands::ApprovalNotice& notice) {
  std::string out;
  while (!text.empty()) {
    const std::size_t open = text.find('{');
    const std::size_t close = open == std::string_view::npos ? open : text.find('}', open);
    if (close == std::string_view::npos) {
      out.append(text);
      break;
    }
    out.append(text.substr(0, open));
    const std::string_view name = text.substr(open + 1, close - open - 1);
    if (name == "client") {
      out += notice.client_name;
    } else if (name == "record") {
      out += notice.record;
    } else if (name == "field") {
      out += notice.field;
    } else if (name == "tool" || name == "host") {
      out += notice.target;
    } else {
      out.append(text.substr(open, close - open + 1));
    }
    text.remove_prefix(close + 1);
  }
  return out;
}

}  // namespace

ApprovalNoticeText approval_notice_text(std::string_view language,
                                        const commands::ApprovalNotice& notice) {
  const Words* words = &kWords.front();
  for (const Words& entry : kWords) {
    if (entry.language == language) words = &entry;
  }
  return {std::string(words->title), fill(notice.send ? words->send : words->run, notice),
          std::string(words->action)};
}

}  // namespace tamberlyn::shell
