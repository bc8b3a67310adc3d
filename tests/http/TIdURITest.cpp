// Splitting request targets and merging relative paths.
#include "http/TIdURI.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace {

using http::TIdURI;

// Each row: the text and the parts it splits into.
TEST(TIdURITest, SplitsIntoItsParts) {
  struct Row {
    const char* text;
    const char *protocol, *username, *password, *host, *port, *path, *document, *params;
  };
  const Row rows[] = {
      {"http://user:secret@Example.com:8080/a/b/page.html?x=1&y=2#top", "http", "user", "secret",
       "Example.com", "8080", "/a/b/", "page.html", "?x=1&y=2"},
      {"http://host", "http", "", "", "host", "", "/", "", ""},
      {"http://[::1]:81/x", "http", "", "", "::1", "81", "/", "x", ""},
      {"dir\\sub\\file.png?a=http://x/y#frag", "", "", "", "", "", "dir/sub/", "file.png",
       "?a=http://x/y"},
      {"", "", "", "", "", "", "", "", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    const TIdURI uri = TIdURI::Parse(row.text);
    EXPECT_EQ(uri.Protocol, row.protocol);
    EXPECT_EQ(uri.Username, row.username);
    EXPECT_EQ(uri.Password, row.password);
    EXPECT_EQ(uri.Host, row.host);
    EXPECT_EQ(uri.Port, row.port);
    EXPECT_EQ(uri.Path, row.path);
    EXPECT_EQ(uri.Document, row.document);
    EXPECT_EQ(uri.Params, row.params);
  }
}

TEST(TIdURITest, MergePath) {
  EXPECT_EQ(TIdURI::MergePath("/products/", ""), "/products/");
  EXPECT_EQ(TIdURI::MergePath("", ""), "/");
  EXPECT_EQ(TIdURI::MergePath("/a/b/", "../c/"), "/a/c/");
  EXPECT_EQ(TIdURI::MergePath("/a/b/", "../../../c/"), "/c/");
  EXPECT_EQ(TIdURI::MergePath("/a//b/", "c//d/"), "/a/b/c/d/");
  EXPECT_EQ(TIdURI::MergePath("/a/", ".../"), "/a/.../");
}

TEST(TIdURITest, SchemesHostsAndEncoding) {
  const std::pair<const char*, const char*> kSchemes[] = {
      {"http://h/", "http"}, {"ftp:x", "ftp"}, {"svn+ssh://h", "svn+ssh"},
      {"/a:b", ""},          {"a/b:c", ""},    {"1http://h", ""},
      {"?a:b", ""},          {"noscheme", ""}, {"", ""}};
  for (const auto& [text, scheme] : kSchemes) EXPECT_EQ(TIdURI::SchemeOf(text), scheme) << text;

  for (const char* host : {"radar.example", "127.0.0.1", "my_host-1", "::1", "fe80::1.2.3.4"})
    EXPECT_TRUE(TIdURI::IsValidHost(host)) << host;
  for (const char* host : {"", "a b", "a%20b", "h\xc3\xa9", "a/b", "a@b", "::g", "[::1]"})
    EXPECT_FALSE(TIdURI::IsValidHost(host)) << host;
  EXPECT_FALSE(TIdURI::IsValidHost(std::string(TIdURI::kMaxHostLength + 1, 'a')));

  EXPECT_EQ(TIdURI::EncodeTarget("/a b\x80\xff%2F~!$&'()*+,;=:@"), "/a%20b%80%FF%2F~!$&'()*+,;=:@");
}

}  // namespace
