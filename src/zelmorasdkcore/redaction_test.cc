#include "zelmorasdkcore/redaction.h"

#include <gtest/gtest.h>

namespace zelmorasdkcore {
namespace {

TEST(Redact, HidesSecretsAndEverySignatureValue) {
  const std::string sk = "wJalrXUtnFEMI/K7MDENG";
  const std::string signature = "5da7c1a2acd57cee7505fc6676e4e544621c30862966e37dddb68e92efbe5d6b";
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
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(redact(c.text, {sk, signature, ""}), c.shown);
  }
}

// A short key is a letter or two of ordinary words: hidden only where it
// stands alone, as a usage error or an echo quotes it.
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
      // From eight characters on, the key is hidden inside other text too.
      {.secret = "abcdefgh", .text = "xabcdefghx", .shown = "x<redacted>x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.secret + " in " + c.text);
    EXPECT_EQ(redact(c.text, {c.secret}), c.shown);
  }
}

}  // namespace
}  // namespace zelmorasdkcore
