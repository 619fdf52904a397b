/*
 * Checks on fixed texts that credentials vanish while the scheme, the host and the words around
 * them stay. The first group strips a lone URL, the second replaces known URLs inside a message,
 * and the third finds URLs by their "://" alone. The inputs include texts that must come back
 * unchanged.
 */
#include "base/credentials.h"

#include <gtest/gtest.h>

namespace base {

TEST(Credentials, WithoutCredentials) {
  EXPECT_EQ(withoutCredentials("socks5h://user:pass@p:1080"), "socks5h://p:1080");
  // A password holding '/' or '@' shows no part of itself.
  EXPECT_EQ(withoutCredentials("socks5h://us@er:pa/ss@word@p:1080/"), "socks5h://p:1080/");
  // Without a scheme the credentials are taken to begin at the first character.
  EXPECT_EQ(withoutCredentials("u:p@p:1"), "p:1");
  EXPECT_EQ(withoutCredentials("socks5h://p:1080"), "socks5h://p:1080");
  EXPECT_EQ(withoutCredentials(""), "");
}

TEST(Credentials, HideCredentials) {
  std::string proxy = "ntlm://user:secret@p:1";
  // The empty URL and the one without credentials must leave the text alone.
  EXPECT_EQ(hideCredentials("Unsupported proxy scheme for '" + proxy + "', again " + proxy,
                            {"", "http://other:1", proxy}),
            "Unsupported proxy scheme for 'ntlm://p:1', again ntlm://p:1");
  EXPECT_EQ(hideCredentials("no proxy named", {proxy}), "no proxy named");
  // libcurl cuts its text short: the URL is not there whole.
  std::string longProxy = "foo://user:s3cret@" + std::string(300, 'a') + ":1";
  std::string cut = ("Unsupported proxy scheme for '" + longProxy + "'").substr(0, 255);
  EXPECT_EQ(hideCredentials(cut, {longProxy}),
            "Unsupported proxy scheme for 'foo://" + std::string(cut.size() - 48, 'a'));
}

TEST(Credentials, HideURLCredentials) {
  const std::pair<std::string, std::string> cases[] = {
      {"for 'foo://u:p@host:1' and \"http://v:q@h/x@y\"", "for 'foo://host:1' and \"http://y\""},
      {"cut at foo://user:s3cret@", "cut at foo://"},
      {"two a://u:p@x b://w@y", "two a://x b://y"},
      {"no credentials https://host/path and a@b", "no credentials https://host/path and a@b"},
      {"pass/word: http://u:p/a@ss@host:1/", "pass/word: http://host:1/"},
      {"at end ://@", "at end ://"},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(hideURLCredentials(text), want) << text;
}

}  // namespace base
