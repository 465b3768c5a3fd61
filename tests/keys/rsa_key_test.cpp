#include "keys/rsa_key.hpp"

#include <botan/base64.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.hpp"

namespace dsf {
namespace {

using Check = RsaKeyError::Check;
using Botan::BigInt;

TEST(CheckRsaKey, FindsTheFirstFailedCheck) {
  // p = 61, q = 53, n = 3233, e = 17, d = 2753 is a textbook key that passes every check.
  struct Case {
    const char* what;
    BigInt n, e, d, p, q;
    std::optional<Check> failed;
  };
  const BigInt large_exponent = (BigInt::one() << 33) - 1;
  const Case cases[] = {
      {"a valid key", 3233, 17, 2753, 61, 53, std::nullopt},
      {"e below 2", 3233, 1, 2753, 61, 53, Check::ExponentTooSmall},
      {"e above 2^33 - 1", 3233, large_exponent + 2, 2753, 61, 53, Check::ExponentTooLarge},
      {"e = 2^33 - 1 but not below n", 3233, large_exponent, 2753, 61, 53, Check::InvalidModulus},
      {"an even modulus", 3234, 17, 2753, 61, 53, Check::InvalidModulus},
      {"e not below n", 3233, 3233, 2753, 61, 53, Check::InvalidModulus},
      {"a prime of 1", 3233, 17, 2753, 1, 53, Check::InvalidPrime},
      {"a prime of 0", 3233, 17, 2753, 61, 0, Check::InvalidPrime},
      {"p equal to q", 3721, 17, 2753, 61, 61, Check::InvalidPrime},
      {"p·q other than n", 3233, 17, 2753, 59, 53, Check::InvalidModulus},
      {"a wrong d", 3233, 17, 2754, 61, 53, Check::InvalidExponent},
      // 2813 = 2753 + 60 still inverts e modulo p − 1 = 60, but not modulo q − 1 = 52.
      {"d good modulo p - 1 only", 3233, 17, 2813, 61, 53, Check::InvalidExponent},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(check_rsa_key(c.n, c.e, c.d, c.p, c.q), c.failed) << c.what;
  }
}

TEST(PemLength, CountsTheBase64LinesAndBothFramingLines) {
  // "-----BEGIN L-----\n" and "-----END L-----\n" take 32 + 2·|L| characters.
  constexpr std::size_t framing = 32 + 2 * 14;
  EXPECT_EQ(pem_length(1, 14), framing + 4 + 1);
  EXPECT_EQ(pem_length(48, 14), framing + 64 + 1);      // one full line
  EXPECT_EQ(pem_length(49, 14), framing + 68 + 2);      // a second line of four characters
  EXPECT_EQ(pem_length(96, 15), 32 + 30 + 128 + 2);     // two full lines, no empty third
  EXPECT_EQ(pem_length(270, 14), 426u);                 // a 2048-bit public key
  EXPECT_EQ(pem_length(526, 14), 775u);                 // a 4096-bit public key
}

TEST(SecretText, IsTakenOverAndEmptiedByTheWipe) {
  SecretText text(40);
  text.data()[0] = 'k';
  SecretText moved = std::move(text);
  EXPECT_EQ(text.size(), 0u);
  EXPECT_EQ(moved.view().substr(0, 1), "k");
  wipe_secret_text(std::move(moved));
  EXPECT_EQ(moved.size(), 0u);
  EXPECT_EQ(moved.data(), nullptr);
}

// Checks the PEM layout: framing lines, Base64 lines of 64 characters with a last one of 1 to
// 64, LF alone at every line end, nothing around.
void expect_pem_layout(std::string_view text, std::string_view label) {
  const std::string begin = "-----BEGIN " + std::string(label) + "-----\n";
  const std::string end = "-----END " + std::string(label) + "-----\n";
  ASSERT_TRUE(text.starts_with(begin)) << text;
  ASSERT_TRUE(text.ends_with(end)) << text;
  std::string_view body = text.substr(begin.size(), text.size() - begin.size() - end.size());
  ASSERT_TRUE(body.ends_with('\n'));
  while (!body.empty()) {
    std::size_t line_end = body.find('\n');
    std::string_view line = body.substr(0, line_end);
    body.remove_prefix(line_end + 1);
    if (body.empty()) {
      EXPECT_GE(line.size(), 1u);
      EXPECT_LE(line.size(), 64u);
    } else {
      EXPECT_EQ(line.size(), 64u);
    }
    EXPECT_EQ(line.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="),
              std::string_view::npos)
        << line;
  }
}

TEST(AssembleRsaPrivateKey, DerivesTheSecretNumbersOrRefusesTheKey) {
  // lcm(250, 240) = 6000, and 17 · 353 = 6001.
  auto assembled = assemble_rsa_private_key(251, 241, 17);
  ASSERT_TRUE(assembled) << assembled.error().display();
  const RsaPrivateNumbers& k = assembled->numbers();
  EXPECT_EQ(k.n, 60491);
  EXPECT_EQ(k.e, 17);
  EXPECT_EQ(k.d, 353);
  EXPECT_EQ(k.dp, 353 % 250);
  EXPECT_EQ(k.dq, 353 % 240);
  EXPECT_EQ(k.qinv, 25);  // 241 · 25 = 6025 = 24 · 251 + 1

  struct Case {
    BigInt p, q, e;
    std::string_view failure;
  };
  const Case refused[] = {
      {251, 241, 1, "public exponent too small"},
      {251, 241, BigInt::one() << 34, "public exponent too large"},
      {251, 251, 17, "invalid prime value"},
      {251, 1, 17, "invalid prime value"},
      {251, 241, 5, "invalid exponent"},  // 5 divides 250: e has no inverse
  };
  for (const Case& c : refused) {
    EXPECT_EQ(testing::failure_of(assemble_rsa_private_key(c.p, c.q, c.e)), c.failure) << c.p << " " << c.q << " " << c.e;
  }
}

std::vector<std::uint8_t> der_of(std::string_view pem, std::string_view label) {
  const std::string begin = "-----BEGIN " + std::string(label) + "-----\n";
  const std::string end = "-----END " + std::string(label) + "-----\n";
  if (!pem.starts_with(begin) || !pem.ends_with(end)) return {};
  std::string base64(pem.substr(begin.size(), pem.size() - begin.size() - end.size()));
  std::erase(base64, '\n');
  auto der = Botan::base64_decode(base64);
  return {der.begin(), der.end()};
}

TEST(RsaKeyPem, EncodesPkcs1DerWithMinimalIntegers) {
  auto assembled = assemble_rsa_private_key(251, 241, 17);
  ASSERT_TRUE(assembled) << assembled.error().display();
  const PrivateRsaKey& private_key = *assembled;
  SecretText private_text = testing::value_of(encode_rsa_private_key_pem(private_key));
  // version 0, n = 0xEC4B (top bit set: a 0x00 in front), e, d, p = 0xFB, q = 0xF1, dP, dQ, qInv.
  EXPECT_EQ(private_text.view(),
            "-----BEGIN RSA PRIVATE KEY-----\n"
            "MCACAQACAwDsSwIBEQICAWECAgD7AgIA8QIBZwIBcQIBGQ==\n"
            "-----END RSA PRIVATE KEY-----\n");
  wipe_secret_text(std::move(private_text));

  PublicRsaKey public_key = derive_rsa_public_key(private_key);
  EXPECT_EQ(testing::value_of(encode_rsa_public_key_pem(public_key)),
            "-----BEGIN RSA PUBLIC KEY-----\n"
            "MAgCAwDsSwIBEQ==\n"
            "-----END RSA PUBLIC KEY-----\n");
}

TEST(RsaKeyPem, EncodesKeysBeyondSixteenThousandBits) {
  // No size limit: the encoding takes any numbers, here a 17000-bit modulus.
  const BigInt big = (BigInt::one() << 17000) - 1;
  const BigInt half = (BigInt::one() << 8500) - 1;
  PrivateRsaKey key(RsaPrivateNumbers{.n = big, .e = 65537, .d = big - 2, .p = half, .q = half - 2,
                                      .dp = half - 4, .dq = half - 6, .qinv = half - 8});
  SecretText private_text = testing::value_of(encode_rsa_private_key_pem(key));
  expect_pem_layout(private_text.view(), "RSA PRIVATE KEY");
  std::vector<std::uint8_t> der = der_of(private_text.view(), "RSA PRIVATE KEY");
  // 30 82 LL LL, version 02 01 00, then n as 02 82 08 4E: a 0x00 and its 2125 bytes.
  ASSERT_GT(der.size(), 12u);
  EXPECT_EQ(std::vector<std::uint8_t>(der.begin() + 4, der.begin() + 12),
            (std::vector<std::uint8_t>{0x02, 0x01, 0x00, 0x02, 0x82, 0x08, 0x4E, 0x00}));
  EXPECT_EQ(der[0], 0x30);
  EXPECT_EQ(der[1], 0x82);
  EXPECT_EQ(std::size_t{der[2]} * 256 + der[3] + 4, der.size());

  PublicRsaKey public_key = derive_rsa_public_key(key);
  std::string public_text = testing::value_of(encode_rsa_public_key_pem(public_key));
  expect_pem_layout(public_text, "RSA PUBLIC KEY");
  EXPECT_EQ(der_of(public_text, "RSA PUBLIC KEY").size(), 4 + 4 + 2126 + 5u);
}

TEST(RsaKeyPair, HasTheRequestedSizesAndEncodesAsPkcs1Pem) {
  for (std::uint64_t size : {2048u, 2304u}) {
    auto made = generate_rsa_private_key(size);
    ASSERT_TRUE(made) << made.error().display();
    PrivateRsaKey private_key = std::move(*made);
    const RsaPrivateNumbers& k = private_key.numbers();
    EXPECT_EQ(k.n.bits(), size);
    EXPECT_EQ(k.p.bits(), size / 2);
    EXPECT_EQ(k.q.bits(), size / 2);
    EXPECT_EQ(k.e, 65537);
    EXPECT_EQ(k.p * k.q, k.n);
    EXPECT_EQ((k.q * k.qinv) % k.p, 1);

    PublicRsaKey public_key = derive_rsa_public_key(private_key);
    EXPECT_EQ(public_key.numbers().n, k.n);
    EXPECT_EQ(public_key.numbers().e, 65537);

    SecretText private_text = testing::value_of(encode_rsa_private_key_pem(private_key));
    expect_pem_layout(private_text.view(), "RSA PRIVATE KEY");
    wipe_secret_text(std::move(private_text));

    std::string public_text = testing::value_of(encode_rsa_public_key_pem(public_key));
    expect_pem_layout(public_text, "RSA PUBLIC KEY");
    if (size == 2048) {
      EXPECT_EQ(public_text.size(), 426u);
    }

    free_rsa_public_key(std::move(public_key));
    wipe_and_free_rsa_private_key(std::move(private_key));
  }
}

}  // namespace
}  // namespace dsf
