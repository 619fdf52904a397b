#include "tunnel/frpc_config.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>

#include "base/version.h"
#include "fake_io.h"
#include "platform/fs.h"
#include "temp_dir.h"
#include "toml_basic_string.h"

namespace tunnel {

namespace {

// What frpcConfigText takes, apart from the proxy URL. The target has a default, so a test sets it
// only when host or port matters.
struct Inputs {
  state::Config c;
  api::Me account;
  api::NameResp name;
  Target where{"127.0.0.1", "3000"};
};

// The braces fill frp in the order address, port, protocol, auth token, user; the expected text in
// EighteenLines shows which value lands in which key.
Inputs sample() {
  Inputs in;
  in.c.token = "tok-1";
  in.account.frp = {"frp.example.com", 7000, "wss", "secret", "u1"};
  in.name = {"myapp", "https://myapp.example.com", "reserved"};
  return in;
}

// Leaves proxyURL at its default "", so the text has no transport.proxyURL line.
std::string text(const Inputs& in) { return frpcConfigText(in.c, in.account, in.name, in.where); }

using FrpcConfigFile = TempDir;
using FrpcConfigNames = TempDir;

}  // namespace

// The pattern takes one first character, 1 to 38 middle ones and one last, so lengths run from 3
// to 40: "ab" is too short and 41 letters are too many.
TEST(FrpcConfig, NamePattern) {
  std::string forty(40, 'a'), fortyOne(41, 'a');
  for (const std::string& good :
       {std::string("abc"), forty, std::string("a--b"), std::string("0-9"), std::string("my-app2")})
    EXPECT_TRUE(std::regex_search(good, namePattern())) << good;
  // The two names with a line break make sure that ^ and $ match only at the ends of the whole
  // text, not around a line inside it.
  for (const std::string& bad :
       {std::string("ab"), fortyOne, std::string("-abc"), std::string("abc-"), std::string("Abc"),
        std::string("a_b"), std::string("a.b"), std::string("abc\n"), std::string("\nabc"),
        std::string(""), std::string("ab c"), std::string("abc/def")})
    EXPECT_FALSE(std::regex_search(bad, namePattern())) << bad;
}

TEST(FrpcConfig, TOMLEscapes) {
  struct Case {
    std::string in, out;
  };
  // The text with a zero byte is given its length, 3, or it would end at that byte. "a\xFF" and
  // "b" are separate literals because b is a hex digit and would join the escape.
  const Case cases[] = {
      {"", R"("")"},
      {"plain text", R"("plain text")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"\b\f\n\r\t", R"("\b\f\n\r\t")"},
      {std::string("\x00\x01\x1f", 3), R"("\u0000\u0001\u001f")"},
      {"<a>&", R"("\u003ca\u003e\u0026")"},
      {"\xE2\x80\xA8\xE2\x80\xA9", R"("\u2028\u2029")"},
      {"\x7f", "\"\\u007f\""},  // TOML wants DEL escaped
      {"caf\xC3\xA9 \xF0\x9F\x98\x80", "\"caf\xC3\xA9 \xF0\x9F\x98\x80\""},
      {"a\xFF"
       "b",
       R"("a\ufffdb")"},
      {"\xC3", R"("\ufffd")"},                      // cut short
      {"\xC0\xAF", R"("\ufffd\ufffd")"},            // overlong
      {"\xED\xA0\x80", R"("\ufffd\ufffd\ufffd")"},  // surrogate
      {"'single' #hash", R"("'single' #hash")"},
      {"{{ .Envs.HOME }}", R"("\u007b\u007b .Envs.HOME \u007d\u007d")"},
  };
  for (const Case& c : cases) EXPECT_EQ(toml(c.in), c.out) << c.in;
}

// Eleven lines of settings, a blank one and six for the proxy make eighteen. The whole text is
// compared, so a change of order or spacing fails too.
TEST(FrpcConfig, EighteenLines) {
  Inputs in = sample();
  EXPECT_EQ(text(in), std::string("# written by qv ") + base::version +
                          "; quorvelane tunnel https://myapp.example.com\n"
                          "serverAddr = \"frp.example.com\"\n"
                          "serverPort = 7000\n"
                          "auth.token = \"secret\"\n"
                          "user = \"u1\"\n"
                          "metadatas.token = \"tok-1\"\n"
                          "transport.protocol = \"wss\"\n"
                          "transport.heartbeatInterval = 30\n"
                          "transport.heartbeatTimeout = 90\n"
                          "loginFailExit = false\n"
                          "log.level = \"info\"\n"
                          "\n"
                          "[[proxies]]\n"
                          "name = \"myapp\"\n"
                          "type = \"http\"\n"
                          "localIP = \"127.0.0.1\"\n"
                          "localPort = 3000\n"
                          "subdomain = \"myapp\"\n");

  // Values come out as they are: empty, zero, the port text as typed.
  in.account.frp = {"", 0, "", "", ""};
  // The port keeps its plus sign: tomlPort changes only digits with a leading zero.
  in.where = {"[::1]", "+3000"};
  std::string t = text(in);
  EXPECT_NE(t.find("\nserverAddr = \"\"\nserverPort = 0\n"), std::string::npos);
  EXPECT_NE(t.find("\nuser = \"\"\n"), std::string::npos);
  // frpc adds the brackets of an IPv6 address itself.
  EXPECT_NE(t.find("\nlocalIP = \"::1\"\nlocalPort = +3000\n"), std::string::npos);
  // Only the outer brackets go; the zone after % stays part of the address.
  in.where = {"[fe80::1%eth0]", "80"};
  EXPECT_NE(text(in).find("\nlocalIP = \"fe80::1%eth0\"\n"), std::string::npos);
}

// frpc runs the file through a Go template before reading the TOML: no
// outside text may put "{{" in it, and each value still reads back exactly.
TEST(FrpcConfig, OutsideTextIsNeverATemplate) {
  // Besides template actions, these hold quotes, line breaks and backslashes that could end a
  // string early, and U+2028, which is written as an escape and must read back as the same three
  // bytes.
  const std::string hostile[] = {
      "{{ .Envs.HOME }}",
      "{{printf `%c` 10}}serverAddr = \"evil\"",
      "x{{printf `%c` 34}}\nwebServer.addr = \"0.0.0.0\"",
      "{{",
      "}}{{}}{",
      "a\"b\\c {{/* */}}",
      "caf\xC3\xA9 {\xE2\x80\xA8} \xF0\x9F\x98\x80",
  };
  for (const std::string& h : hostile) {
    // name.name stays "myapp", because checkTunnelName lets no brace through to the file. No
    // hostile text is wrapped in [ and ], so bareHost leaves it whole and localIP can be compared
    // with h.
    Inputs in = sample();
    in.c.token = h;
    in.account.frp = {h, 7000, h, h, h};
    in.name.url = "https://x.example/" + h;
    in.where = {h, "3000"};
    std::string t = text(in);
    EXPECT_EQ(t.find("{{"), std::string::npos) << t;
    std::string first = t.substr(0, t.find('\n'));
    // Stricter than the check before: the comment line may not hold even a single brace, since
    // commentText writes each as %7B or %7D.
    EXPECT_EQ(first.find_first_of("{}"), std::string::npos) << first;
    for (const char* key :
         {"serverAddr", "auth.token", "user", "metadatas.token", "transport.protocol", "localIP"}) {
      // The line break in front ties the match to the start of a line, so a key named inside a
      // value is not found.
      size_t at = t.find(std::string("\n") + key + " = ");
      ASSERT_NE(at, std::string::npos) << key;
      // Steps over the line break, the key and " = ", which is 1 + key + 3 characters: 8 for
      // "user". That lands on the opening quote.
      at += strlen(key) + 4;
      size_t end = 0;
      std::optional<std::string> value = testing_support::readTOMLBasicString(t, at, &end);
      ASSERT_TRUE(value.has_value()) << key << " in " << t;
      EXPECT_EQ(*value, h) << key;
      // The line must end right after the closing quote, so no part of the value has spilled out
      // behind the string.
      EXPECT_EQ(t[end], '\n') << key;
    }
  }
  EXPECT_EQ(commentText("https://x/{a}{{b}}"), "https://x/%7Ba%7D%7B%7Bb%7D%7D");
}

TEST(FrpcConfig, ProxyLineAfterTheProtocol) {
  Inputs in = sample();
  std::string without = text(in);
  std::string with =
      frpcConfigText(in.c, in.account, in.name, in.where, "http://u:p@proxy.example:3128/{x}\"");
  // The URL holds braces and a quote, so the line matches only if the proxy goes through toml()
  // like the other values.
  std::string line = "transport.proxyURL = " + toml("http://u:p@proxy.example:3128/{x}\"") + "\n";
  std::string protocol = "transport.protocol = \"wss\"\n";
  // The offset just past the protocol line. Cutting there proves that the proxy line is inserted
  // at that place and changes nothing else.
  size_t after = without.find(protocol) + protocol.size();
  EXPECT_EQ(with, without.substr(0, after) + line + without.substr(after));
  EXPECT_EQ(frpcConfigText(in.c, in.account, in.name, in.where, ""), without);
}

TEST(FrpcConfig, FirstLineStaysOneComment) {
  Inputs in = sample();
  // Each control character becomes one space: "\r\n" gives two, and DEL with the tab gives two
  // more. The byte FF is not UTF-8 and becomes U+FFFD.
  in.name.url = "https://x.example\nserverAddr = \"evil\"\r\n[x]\x7f\t\xFF";
  std::string t = text(in);
  std::string first = t.substr(0, t.find('\n') + 1);
  EXPECT_EQ(first, std::string("# written by qv ") + base::version +
                       "; quorvelane tunnel https://x.example serverAddr = \"evil\"  [x]  "
                       "\xEF\xBF\xBD\n");
  // The rest is unchanged.
  EXPECT_EQ(t.substr(first.size()), text(sample()).substr(text(sample()).find('\n') + 1));

  EXPECT_EQ(commentText("https://a.example/p?q=1#f \xC3\xA9"),
            "https://a.example/p?q=1#f \xC3\xA9");
  // The explicit length 5 keeps the zero byte in the text, and the split literal stops c from
  // being read as a third hex digit of \x1f.
  EXPECT_EQ(commentText(std::string("a\0b\x1f"
                                    "c",
                                    5)),
            "a b c");
}

// Writes twice to the same path, since the path depends only on the home and the tunnel name.
TEST_F(FrpcConfigFile, WritesOwnerOnlyAndReplaces) {
  Inputs in = sample();
  std::string path = writeFrpcConfig(ctx(), in.c, in.account, in.name, in.where).value().path;
  EXPECT_EQ(path, dir_ + "/frpc-myapp.toml");
  EXPECT_EQ(platform::fileMode(path), 0600);
  EXPECT_EQ(platform::readFile(path).value(), text(in));

  in.account.frp.serverAddr = "s";  // shorter: nothing of the first file may remain
  EXPECT_EQ(writeFrpcConfig(ctx(), in.c, in.account, in.name, in.where).value().path, path);
  EXPECT_EQ(platform::readFile(path).value(), text(in));
}

TEST_F(FrpcConfigFile, Failures) {
  Inputs in = sample();
  in.name.name = "a_b\n";
  EXPECT_EQ(writeFrpcConfig(ctx(), in.c, in.account, in.name, in.where).error().msg,
            "the server sent an invalid tunnel name \"a_b\\n\"");
  EXPECT_FALSE(platform::exists(dir_ + "/frpc-a_b\n.toml"));

  // A missing home is created; one that cannot be is reported.
  in = sample();
  ASSERT_TRUE(platform::writeFile(dir_ + "/file", "", 0600).ok());
  state::Settings s = settings();
  s.home = dir_ + "/file/home";
  EXPECT_EQ(writeFrpcConfig(ctx(s), in.c, in.account, in.name, in.where).error().msg,
            "mkdir " + dir_ + "/file: not a directory");
}

// A name the service sent that is no tunnel name is refused, shown quoted
// and escaped, before anything is written into the home.
TEST_F(FrpcConfigNames, InvalidNamesWriteNothing) {
  struct Case {
    std::string name, shown;
  };
  const Case cases[] = {
      {"ab", R"("ab")"},
      {"Abc", R"("Abc")"},
      {"abc\n", R"("abc\n")"},
      {R"(../"x")", R"("../\"x\"")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake::Run run(state::Settings{dir_, "", "", ""});
    Inputs in = sample();
    in.name.name = c.name;
    base::Result<FrpcFile> file = writeFrpcConfig(run.ctx, in.c, in.account, in.name, in.where);
    ASSERT_FALSE(file.ok());
    EXPECT_EQ(file.error().msg, "the server sent an invalid tunnel name " + c.shown);
    EXPECT_EQ(names(), std::vector<std::string>{});
  }
}

}  // namespace tunnel
