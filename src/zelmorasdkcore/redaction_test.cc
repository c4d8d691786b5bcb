#include "zelmorasdkcore/redaction.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace zelmorasdkcore {
namespace {

Secrets secrets_of(std::initializer_list<std::string_view> secrets) {
  Secrets made;
  for (std::string_view secret : secrets) made.add(secret);
  return made;
}

TEST(Redact, HidesSecretsAndEverySignatureValue) {
  const std::string sk = "wJalrXUtnFEMI/K7MDENG";
  const std::string signature = "5da7c1a2acd57cee7505fc6676e4e544621c30862966e37dddb68e92efbe5d6b";
  const Secrets secrets = secrets_of({sk, signature, ""});
  struct Case {
    std::string text;
    std::string shown;
  };
  const Case cases[] = {
      {"> Authorization: ZELMORA4-HMAC-SHA256 Credential=AK/20240101/r1/dorv/zelmora4_request, "
       "SignedHeaders=host, Signature=" +
           signature,
       "> Authorization: ZELMORA4-HMAC-SHA256 Credential=AK/20240101/r1/dorv/zelmora4_request, "
       "SignedHeaders=host, Signature=<redacted>"},
      // An answer that echoes what it was sent.
      {"{\"Message\":\"expected " + signature + " for key " + sk + "\"}",
       "{\"Message\":\"expected <redacted> for key <redacted>\"}"},
      {"Signature=abc0 and Signature=DEF1,", "Signature=<redacted> and Signature=<redacted>,"},
      {sk + sk, "<redacted><redacted>"},
      {"Signature= nothing after it", "Signature= nothing after it"},
      {"no secret here", "no secret here"},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(secrets.redact(c.text), c.shown);
  }
}

// A key of the characters each writer escapes differently: hidden as the
// lines, the request bodies and the dumps write it.
TEST(Redact, HidesTheKeyInEveryFormTheProgramWritesIt) {
  const Secrets secrets = secrets_of({"pa\"ss\\word-密钥-1234\t-end"});
  struct Case {
    const char* form;
    std::string text;
    std::string shown;
  };
  const Case cases[] = {
      {.form = "as given",
       .text = "bad key pa\"ss\\word-密钥-1234\t-end.",
       .shown = "bad key <redacted>."},
      {.form = "a line: control characters \\u-escaped",
       .text = R"(bad key pa"ss\word-密钥-1234\u0009-end.)",
       .shown = "bad key <redacted>."},
      {.form = "compact JSON: UTF-8, only quote, backslash and control characters escaped",
       .text = R"({"Note":"pa\"ss\\word-密钥-1234\t-end"})",
       .shown = R"({"Note":"<redacted>"})"},
      {.form = "indented JSON: ASCII only",
       .text = R"(  "Note": "pa\"ss\\word-\u5bc6\u94a5-1234\t-end",)",
       .shown = R"(  "Note": "<redacted>",)"},
      {.form = "indented JSON as other writers write it: \\u in upper case",
       .text = R"("pa\"ss\\word-\u5BC6\u94A5-1234\t-end")",
       .shown = R"("<redacted>")"},
      {.form = "a URL: percent-encoded, in either case",
       .text = "/x?Id=pa%22ss%5Cword-%E5%AF%86%E9%92%A5-1234%09-end&y=pa%22ss%5cword-%e5%af%86%e9%"
               "92%a5-1234%09-end",
       .shown = "/x?Id=<redacted>&y=<redacted>"},
      {.form = "every form at once, each hit its own",
       .text = "pa\"ss\\word-密钥-1234\t-end"
               R"( pa\"ss\\word-\u5bc6\u94a5-1234\t-end)",
       .shown = "<redacted> <redacted>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.form);
    EXPECT_EQ(secrets.redact(c.text), c.shown);
  }
}

// JSON may write '/' as "\/", and a URL writes it %2F.
TEST(Redact, HidesAKeyWithSlashesAsJsonAndUrlsMayWriteIt) {
  const Secrets secrets = secrets_of({"wJal/rXUt/nFEMI"});
  EXPECT_EQ(secrets.redact(R"({"A":"wJal\/rXUt\/nFEMI"} wJal%2FrXUt%2FnFEMI wJal/rXUt/nFEMI)"),
            R"({"A":"<redacted>"} <redacted> <redacted>)");
}

// A short key is a letter or two of ordinary words: hidden only where it
// stands alone, as a usage error or an echo quotes it, in each of its forms.
TEST(Redact, HidesAShortSecretOnlyAsATokenOfItsOwn) {
  struct Case {
    std::string secret;
    std::string text;
    std::string shown;
  };
  const Case cases[] = {
      {.secret = "b",
       .text = "region 'dorv.cn-beijing.' is not one DNS label",
       .shown = "region 'dorv.cn-beijing.' is not one DNS label"},
      {.secret = "b",
       .text = "The following argument was not expected: b",
       .shown = "The following argument was not expected: <redacted>"},
      {.secret = "b", .text = "b", .shown = "<redacted>"},
      {.secret = "b",
       .text = "--sk=b,'b' \"b\" [b] b;b bb ab",
       .shown = "--sk=<redacted>,'<redacted>' \"<redacted>\" "
                "[<redacted>] <redacted>;<redacted> bb ab"},
      {.secret = "k3y-ab", .text = "k3y-ab: k3y-abc", .shown = "<redacted>: k3y-abc"},
      {.secret = "k\"y",
       .text = R"({"A":"k\"y","B":"ak\"yz"})",
       .shown = R"({"A":"<redacted>","B":"ak\"yz"})"},
      // From eight characters on, the key is hidden inside other text too.
      {.secret = "abcdefgh", .text = "xabcdefghx", .shown = "x<redacted>x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.secret + " in " + c.text);
    EXPECT_EQ(secrets_of({c.secret}).redact(c.text), c.shown);
  }
}

// No part of a secret shows where its hits overlap, of one secret or of two.
TEST(Redact, HidesOverlappingHitsAsOne) {
  struct Case {
    std::string text;
    std::string shown;
  };
  const Case cases[] = {
      {.text = "<abcdabcdabcd>", .shown = "<<redacted>>"},
      {.text = "xabcdabcd-12345678y", .shown = "x<redacted>y"},
      {.text = "abcdabcd|abcdabcd", .shown = "<redacted>|<redacted>"},
  };
  const Secrets secrets = secrets_of({"abcdabcd", "abcd-12345678"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(secrets.redact(c.text), c.shown);
  }
}

// The whole room goes, also what a shorter text left past its end, held in
// the string itself (a short key) or apart.
TEST(Wipe, ZeroesTheTextsWholeRoom) {
  for (const std::string key : {"short-key", "a key too long for the string's own room"}) {
    SCOPED_TRACE(key);
    std::string text = key;
    text.resize(2);
    const char* room = text.data();
    const std::size_t capacity = text.capacity();
    wipe(text);
    EXPECT_TRUE(text.empty());
    ASSERT_EQ(text.data(), room);
    EXPECT_EQ(std::string_view(room, capacity), std::string(capacity, '\0'));
  }
}

}  // namespace
}  // namespace zelmorasdkcore
