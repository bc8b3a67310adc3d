// Splitting request targets and merging relative paths.
#include "http/TIdURI.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace {

using http::TIdURI;

TEST(TIdURITest, AbsoluteUrls) {
  TIdURI uri = TIdURI::Parse("http://user:secret@Example.com:8080/a/b/page.html?x=1&y=2#top");
  EXPECT_EQ(uri.Protocol, "http");
  EXPECT_EQ(uri.Username, "user");
  EXPECT_EQ(uri.Password, "secret");
  EXPECT_EQ(uri.Host, "Example.com");
  EXPECT_EQ(uri.Port, "8080");
  EXPECT_EQ(uri.Path, "/a/b/");
  EXPECT_EQ(uri.Document, "page.html");
  EXPECT_EQ(uri.Params, "?x=1&y=2");

  TIdURI bare = TIdURI::Parse("http://host");
  EXPECT_EQ(bare.Host, "host");
  EXPECT_EQ(bare.Port, "");
  EXPECT_EQ(bare.Path, "/");
  EXPECT_EQ(bare.Document, "");

  TIdURI v6 = TIdURI::Parse("http://[::1]:81/x");
  EXPECT_EQ(v6.Host, "::1");
  EXPECT_EQ(v6.Port, "81");
  EXPECT_EQ(v6.Document, "x");
}

TEST(TIdURITest, PathsAndParameters) {
  TIdURI uri = TIdURI::Parse("dir\\sub\\file.png?a=http://x/y#frag");
  EXPECT_EQ(uri.Protocol, "");
  EXPECT_EQ(uri.Host, "");
  EXPECT_EQ(uri.Path, "dir/sub/");
  EXPECT_EQ(uri.Document, "file.png");
  EXPECT_EQ(uri.Params, "?a=http://x/y");

  TIdURI empty = TIdURI::Parse("");
  EXPECT_EQ(empty.Path, "");
  EXPECT_EQ(empty.Document, "");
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
