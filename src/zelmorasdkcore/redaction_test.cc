#include "zelmorasdkcore/redaction.h"

#include <gtest/gtest.h>

namespace zelmorasdkcore {
namespace {

TEST(Redact, HidesSecretsAndEverySignatureValue) {
  const std::string sk = "wJalrXUtnFEMI/K7MDENG";
  const std::string signature = "5da7c1a2acd57cee7505fc6676e4e544621c30862966e37dddb68e92efbe5d6b";
  struct Case {
    std::string text, shown;
  };
  for (
      const Case& c : std::vector<Case>{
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
      }) {
    EXPECT_EQ(redact(c.text, {sk, signature, ""}), c.shown);
  }
}

// A short key is a letter or two of ordinary words: hidden only where it
// stands alone, as a usage error or an echo quotes it.
TEST(Redact, HidesAShortSecretOnlyAsATokenOfItsOwn) {
  struct Case {
    std::string secret, text, shown;
  };
  for (const Case& c : std::vector<Case>{
           {"b", "region 'dorv.cn-beijing.' is not one DNS label",
            "region 'dorv.cn-beijing.' is not one DNS label"},
           {"b", "The following argument was not expected: b",
            "The following argument was not expected: <redacted>"},
           {"b", "b", "<redacted>"},
           {"b", "--sk=b,'b' \"b\" [b] b;b bb ab",
            "--sk=<redacted>,'<redacted>' \"<redacted>\" "
            "[<redacted>] <redacted>;<redacted> bb ab"},
           {"k3y-ab", "k3y-ab: k3y-abc", "<redacted>: k3y-abc"},
           // From eight characters on, the key is hidden inside other text too.
           {"abcdefgh", "xabcdefghx", "x<redacted>x"},
       }) {
    EXPECT_EQ(redact(c.text, {c.secret}), c.shown) << c.secret << " in " << c.text;
  }
}

}  // namespace
}  // namespace zelmorasdkcore
