// The INI syntax: lookups in a table of texts, and edits that keep every other line.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/profile/ini_text.h"

namespace ini = hostkit::platform::profile;

namespace {

// Small INI texts go through find_value, key_names, section_names, set_value, remove_key and
// remove_section, and the answers are compared as whole strings, so a changed blank line, comment
// or line end shows up as a failure. These functions take the text as an argument and hand back
// their result, so no file is involved and the tests share no state. Lookups and edits are tables,
// where a new rule is one more row. The last tests cover the valid_ checks, which turn down names
// and values that would change the structure of the text.
struct Lookup {
  const char *what;
  const char *text;
  const char *section;
  const char *key;
  // Empty optional means not found; an empty string means the key is there with no value. "k="
  // gives the second, a line "k" without = gives the first.
  std::optional<std::string> expected;
};

TEST(IniSyntax, Lookups) {
  // A lookup stays in the first section that matches: with "[s] a=1 [s] k=2" the key k is not
  // found, because the second [s] is not searched. Names fold letter by letter, so Ü matches ü,
  // but ß does not become SS. Quotes are removed only as an outer pair, and only once.
  const Lookup cases[] = {
      {"plain", "[s]\nk=v\n", "s", "k", "v"},
      {"case of section and key", "[Server]\nName=db1\n", "sERVER", "name", "db1"},
      {"spaces around names and value", "  [ s ]  \n  k   =   v w  \n", "s", "k", "v w"},
      {"spaces in the arguments", "[s]\nk=v\n", " s ", " k\t", "v"},
      {"tabs", "[s]\n\tk\t=\tv\t\n", "s", "k", "v"},
      {"one pair of quotes removed", "[s]\nk=\" a b \"\n", "s", "k", " a b "},
      {"only one pair", "[s]\nk=\"\"x\"\"\n", "s", "k", "\"x\""},
      {"a lone quote stays", "[s]\nk=\"\n", "s", "k", "\""},
      {"quotes inside stay", "[s]\nk=a\"b\"\n", "s", "k", "a\"b\""},
      {"empty value", "[s]\nk=\n", "s", "k", ""},
      {"first duplicate key wins", "[s]\nk=1\nk=2\n", "s", "k", "1"},
      {"first duplicate section wins", "[s]\na=1\n[s]\nk=2\n", "s", "k", std::nullopt},
      {"value holding =", "[s]\nk=a=b\n", "s", "k", "a=b"},
      {"CR LF", "[s]\r\nk=v\r\n", "s", "k", "v"},
      {"no final line end", "[s]\nk=v", "s", "k", "v"},
      {"text after the bracket", "[s] ; note\nk=v\n", "s", "k", "v"},
      {"comment with ;", "[s]\n;k=v\n", "s", "k", std::nullopt},
      {"comment with #", "[s]\n#k=v\n", "s", "k", std::nullopt},
      {"line without =", "[s]\nk\n", "s", "k", std::nullopt},
      {"missing section", "[s]\nk=v\n", "t", "k", std::nullopt},
      {"missing key", "[s]\nk=v\n", "s", "x", std::nullopt},
      {"key of another section", "[s]\n[t]\nk=v\n", "s", "k", std::nullopt},
      {"key before any section", "k=v\n[s]\n", "s", "k", std::nullopt},
      {"key before any section, empty section name", "k=v\n[s]\n", "", "k", std::nullopt},
      {"empty text", "", "s", "k", std::nullopt},
      {"UTF-8 byte order mark", "\xEF\xBB\xBF[s]\nk=v\n", "s", "k", "v"},
      {"non-ASCII names fold", "[Größe]\nÄnderung=ja\n", "GRÖSSE", "änderung", std::nullopt},
      {"non-ASCII names fold by letter", "[ÜBER]\nÄnderung=ja\n", "über", "ÄNDERUNG", "ja"},
      {"bytes that are not UTF-8", "[s]\nk=\xC0\xFF\n", "s", "k", "\xC0\xFF"},
  };
  for (const auto &c : cases) EXPECT_EQ(ini::find_value(c.text, c.section, c.key), c.expected) << c.what;
}

TEST(IniSyntax, NamesInFileOrder) {
  // Asking for "b" finds [B] and lists z and Y: the second z is a duplicate, "; c=3" is a comment,
  // "nokey" has no =, and "later" sits in the repeated [b]. The section list drops that [b] and
  // the nameless [] too.
  const char *text = "top=1\n[B]\nz=1\n; c=3\nY = 2\nz=3\nnokey\n[a]\n[b]\nlater=1\n[]\n[C]\n";
  EXPECT_EQ(ini::key_names(text, "b"), (std::vector<std::string>{"z", "Y"}));
  EXPECT_EQ(ini::key_names(text, "a"), std::vector<std::string>{});
  EXPECT_EQ(ini::key_names(text, "missing"), std::vector<std::string>{});
  EXPECT_EQ(ini::section_names(text), (std::vector<std::string>{"B", "a", "C"}));
}

struct Edit {
  const char *what;
  // Filled while the table is built, so all the edits have run before the first comparison.
  std::string result;
  const char *expected;
};

TEST(IniSyntax, SetKeepsEveryOtherLine) {
  auto set = [](const char *text, const char *s, const char *k, const char *v) { return ini::set_value(text, s, k, v); };
  // A replacement keeps the text up to the value and rewrites the rest of the line: "  Key = old ;
  // x" becomes "  Key = new", since "; x" was part of the value. A new key goes right after the
  // section's last key, ahead of blank lines and of comments that belong to the next section.
  const Edit cases[] = {
      {"empty text", set("", "s", "k", "v"), "[s]\nk=v\n"},
      {"replace keeps layout and stored case", set("; top\n[S]\n  Key = old ; x\nn=1\n", "s", "KEY", "new"),
       "; top\n[S]\n  Key = new\nn=1\n"},
      {"new key after the last key of the section",
       set("[a]\nx=1\n\n; about b\n[b]\ny=2\n", "a", "z", "3"), "[a]\nx=1\nz=3\n\n; about b\n[b]\ny=2\n"},
      {"new key in an empty section", set("[a]\n[b]\n", "a", "k", "v"), "[a]\nk=v\n[b]\n"},
      {"new section at the end, CR LF kept", set("[a]\r\nx=1\r\n", "b", "k", "v"),
       "[a]\r\nx=1\r\n[b]\r\nk=v\r\n"},
      {"file without a final line end", set("[a]\nx=1", "a", "k", "v"), "[a]\nx=1\nk=v\n"},
      {"value needing quotes", set("[a]\n", "a", "k", " padded "), "[a]\nk=\" padded \"\n"},
      {"quoted value stays quoted", set("[a]\n", "a", "k", "\"q\""), "[a]\nk=\"\"q\"\"\n"},
      {"empty value", set("[a]\nk=v\n", "a", "k", ""), "[a]\nk=\n"},
      {"byte order mark kept", set("\xEF\xBB\xBF", "a", "k", "v"), "\xEF\xBB\xBF[a]\nk=v\n"},
      {"first duplicate replaced", set("[a]\nk=1\nk=2\n", "a", "k", "9"), "[a]\nk=9\nk=2\n"},
  };
  for (const auto &c : cases) EXPECT_EQ(c.result, c.expected) << c.what;
}

TEST(IniSyntax, ValuesReadBackAsWritten) {
  for (const char *value : {"", " ", "  a  ", "\"", "\"\"", "\"x\"", "a\"", "\ttab", "x=y", "; not a comment", "[x]"}) {
    // A value with outer spaces or outer quotes needs an extra pair of quotes, because find_value
    // strips one: "q" with its quotes is stored as ""q"".
    const std::string text = ini::set_value("", "s", "k", value);
    EXPECT_EQ(ini::find_value(text, "s", "k"), std::string(value)) << "value [" << value << "]";
  }
}

TEST(IniSyntax, Removals) {
  const char *text = "[a]\nk=1\nK=2\nj=3\n; end of a\n[b]\nk=4\n[A]\nk=5\n";
  // Both k=1 and K=2 go, while k=5 in the later [A] stays. Setting a key, by contrast, touches the
  // first duplicate only.
  EXPECT_EQ(ini::remove_key(text, "a", "k"), "[a]\nj=3\n; end of a\n[b]\nk=4\n[A]\nk=5\n");
  // Here [a] and [A] both go, along with the comment inside the first.
  EXPECT_EQ(ini::remove_section(text, "a"), "[b]\nk=4\n");
  EXPECT_EQ(ini::remove_section(text, "b"), "[a]\nk=1\nK=2\nj=3\n; end of a\n[A]\nk=5\n");
  EXPECT_EQ(ini::remove_section(text, "missing"), text);
  EXPECT_EQ(ini::remove_key(text, "a", "missing"), text);
}

TEST(IniSyntax, RefusedNames) {
  for (const char *s : {"a]b", "a\nb", "a\rb"}) EXPECT_FALSE(ini::valid_section(s)) << s;
  // The length is given because a plain C string would end at the zero byte and test just "a".
  EXPECT_FALSE(ini::valid_section(std::string_view("a\0b", 3)));
  for (const char *s : {"DBSetting", "", "a b", "a=b", "[a"}) EXPECT_TRUE(ini::valid_section(s)) << s;
  // A leading [, ; or # would make the line read as a header or comment, and = would end the name
  // early. The same marks later in a name, = aside, do no harm.
  for (const char *k : {"", "  ", "a=b", "[a", ";a", "#a", "a\nb", "a\rb"}) EXPECT_FALSE(ini::valid_key(k)) << k;
  for (const char *k : {"a", " a ", "a]", "a;b", "a#"}) EXPECT_TRUE(ini::valid_key(k)) << k;
  // A line break would let the rest of the value become a key or section of its own.
  for (const char *v : {"x\r\nPassword=1", "x\n[DBSetting]", "\r"}) EXPECT_FALSE(ini::valid_value(v)) << v;
  for (const char *v : {"", "a=b", "[x]", ";"}) EXPECT_TRUE(ini::valid_value(v)) << v;
}

}  // namespace
