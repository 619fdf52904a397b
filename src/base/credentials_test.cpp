#include "base/credentials.h"

#include <gtest/gtest.h>

namespace base {

TEST(Credentials, WithoutCredentials) {
  EXPECT_EQ(withoutCredentials("socks5h://user:pass@p:1080"), "socks5h://p:1080");
  // A password holding '/' or '@' shows no part of itself.
  EXPECT_EQ(withoutCredentials("socks5h://us@er:pa/ss@word@p:1080/"), "socks5h://p:1080/");
  EXPECT_EQ(withoutCredentials("u:p@p:1"), "p:1");
  EXPECT_EQ(withoutCredentials("socks5h://p:1080"), "socks5h://p:1080");
  EXPECT_EQ(withoutCredentials(""), "");
}

TEST(Credentials, HideCredentials) {
  std::string proxy = "ntlm://user:secret@p:1";
  EXPECT_EQ(hideCredentials("Unsupported proxy scheme for '" + proxy + "', again " + proxy,
                            {"", "http://other:1", proxy}),
            "Unsupported proxy scheme for 'ntlm://p:1', again ntlm://p:1");
  EXPECT_EQ(hideCredentials("no proxy named", {proxy}), "no proxy named");
}

}  // namespace base
