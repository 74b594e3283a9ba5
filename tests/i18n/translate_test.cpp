// The native translations as the terminal and the tray read them: the table the build writes
// from the page's catalogs, the plural forms by each language's rules, the page's placeholder
// filling, and the locale variables as a terminal program reads them.
#include "i18n/translate.h"

#include <map>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "i18n/catalog.h"
#include "i18n/language.h"

namespace tamberlyn::i18n {
namespace {

constexpr std::string_view kFields = "필드 {count}개";

TEST(Translate, CountsTakeTheirLanguagesForm) {
  struct Case {
    std::string_view language;
    std::uint64_t count;
    std::string_view expected;
  };
  const Case cases[] = {
      {"en", 1, "1 field"},  {"en", 0, "0 fields"},        {"en", 2, "2 fields"},
      {"de", 1, "1 Feld"},   {"de", 7, "7 Felder"},        {"fr", 0, "0 champ"},
      {"fr", 1, "1 champ"},  {"fr", 2, "2 champs"},        {"pt", 0, "0 campo"},
      {"ru", 1, "1 поле"},   {"ru", 21, "21 поле"},        {"ru", 3, "3 поля"},
      {"ru", 5, "5 полей"},  {"ru", 11, "11 полей"},       {"ru", 112, "112 полей"},
      {"pl", 1, "1 pole"},   {"pl", 22, "22 pola"},        {"pl", 12, "12 pól"},
      {"pl", 21, "21 pól"},  {"ja", 3, "フィールド 3 個"}, {"zh-Hant", 1, "1 個欄位"},
      {"ko", 2, "필드 2개"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.language) + " " + std::to_string(c.count));
    EXPECT_EQ(translate_count(c.language, kFields, c.count), c.expected);
  }
}

TEST(Translate, FallsBackToTheKorean) {
  EXPECT_EQ(translate("ko", "열기"), "열기");
  EXPECT_EQ(translate("en", "열기"), "Open");
  EXPECT_EQ(translate("xx", "열기"), "열기");
  EXPECT_EQ(translate("en", "어디에도 없는 문장"), "어디에도 없는 문장");
  EXPECT_EQ(translate_count("xx", kFields, 2), "필드 2개");
  EXPECT_TRUE(has_language("ko"));
  EXPECT_TRUE(has_language("zh-Hans"));
  EXPECT_FALSE(has_language("sv"));
  // Every catalog language of the page, Korean aside.
  EXPECT_EQ(catalog_languages().size(), 14u);
}

TEST(Translate, FillsPlaceholdersOnceAsThePageDoes) {
  // A value is never read for placeholders of its own: a label may hold braces.
  EXPECT_EQ(format_message("{a}-{b}", {{"a", "{b}"}, {"b", "x"}}), "{b}-x");
  EXPECT_EQ(format_message("{a} {missing} {} {not closed", {{"a", "1"}}),
            "1 {missing} {} {not closed");
  EXPECT_EQ(format_message("{{a}}", {{"a", "1"}}), "{1}");
  EXPECT_EQ(translate("de", "암호화 무손실 내보내기 완료: {path}", {{"path", "/tmp/{path}"}}),
            "Verschlüsselter verlustfreier Export abgeschlossen: /tmp/{path}");
  EXPECT_EQ(translate_count("en", kFields, 1, {{"count", "ignored"}}), "1 field");
}

TEST(Language, ATerminalPassesOverAnEmptyVariable) {
  struct Case {
    std::map<std::string, std::string> env;
    std::string_view terminal;
    std::string_view tray;
  };
  const Case cases[] = {
      {{}, "en", "en"},
      {{{"LANG", "de_DE.UTF-8"}}, "de", "de"},
      {{{"LC_ALL", ""}, {"LANG", "de_DE.UTF-8"}}, "de", "en"},
      {{{"LC_ALL", ""}, {"LC_MESSAGES", ""}, {"LANG", ""}}, "en", "en"},
      {{{"LC_MESSAGES", "ko_KR.UTF-8"}, {"LANG", "en_US.UTF-8"}}, "ko", "ko"},
      {{{"LC_ALL", "C"}, {"LANG", "ko_KR.UTF-8"}}, "en", "en"},
      {{{"LC_ALL", "POSIX"}}, "en", "en"},
  };
  for (const Case& c : cases) {
    const EnvLookup env = [&](const char* name) -> std::optional<std::string> {
      auto it = c.env.find(name);
      if (it == c.env.end()) return std::nullopt;
      return it->second;
    };
    EXPECT_EQ(locale_language(env, EmptyVariable::Skipped), c.terminal);
    EXPECT_EQ(locale_language(env, EmptyVariable::Counts), c.tray);
  }
}

}  // namespace
}  // namespace tamberlyn::i18n
