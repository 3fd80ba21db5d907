// A minisign key pair made by a test, signing data in the minisign format
// (see platform/Signature.h), so that tests never need a stored secret key.
#pragma once

#include <sodium.h>

#include <array>
#include <stdexcept>
#include <string>

// Makes a fresh signing key pair and a random eight-byte key id at construction, then hands out a
// public key line and signature files that belong together. Sign turns the data into the bytes to
// sign, signs them, and signs that signature again with the trusted comment appended, while
// PublicKey supplies the line that a check needs. Both texts carry the same key id, and a
// signature verifies only against the PublicKey of the object that made it, because each object
// draws its own keys.
class TestSigner {
public:
    TestSigner() {
        if (sodium_init() < 0) throw std::runtime_error("sodium_init");
        crypto_sign_keypair(FPublic.data(), FSecret.data());
        randombytes_buf(FKeyId.data(), FKeyId.size());
    }

    // The public key line: base64("Ed" + key id + key).
    std::string PublicKey() const {
        return Base64(std::string("Ed") + Bytes(FKeyId.data(), FKeyId.size()) + Bytes(FPublic.data(), FPublic.size()));
    }

    // A whole signature file for data; prehashed selects the "ED" form.
    std::string Sign(const std::string &data, bool prehashed = true,
                     const std::string &trustedComment = "timestamp:0\tfile:update.exe") const {
        std::string message = data;
        if (prehashed) {
            unsigned char hash[crypto_generichash_BYTES_MAX];
            crypto_generichash(hash, sizeof hash, reinterpret_cast<const unsigned char *>(data.data()), data.size(),
                               nullptr, 0);
            // From here the signature covers the 64-byte hash instead of the data, so the tag
            // written below has to be "ED" for this case.
            message = Bytes(hash, sizeof hash);
        }
        const std::string signature = Detached(message);
        // The second signature covers the raw 64 signature bytes followed by the comment text
        // without its "trusted comment: " label, so a change to either one breaks it.
        const std::string global = Detached(signature + trustedComment);
        return "untrusted comment: signature from a test key\n" +
               Base64(std::string(prehashed ? "ED" : "Ed") + Bytes(FKeyId.data(), FKeyId.size()) + signature) +
               "\ntrusted comment: " + trustedComment + "\n" + Base64(global) + "\n";
    }

    static std::string Base64(const std::string &raw) {
        // The length macro counts a terminating zero: the 74 bytes of tag, key id and signature
        // need 101, of which 100 are text.
        std::string out(sodium_base64_ENCODED_LEN(raw.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
        sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char *>(raw.data()), raw.size(),
                          sodium_base64_VARIANT_ORIGINAL);
        out.resize(out.size() - 1);  // the terminating zero
        return out;
    }

private:
    static std::string Bytes(const unsigned char *p, std::size_t n) {
        return std::string(reinterpret_cast<const char *>(p), n);
    }

    std::string Detached(const std::string &message) const {
        unsigned char sig[crypto_sign_BYTES];
        crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char *>(message.data()), message.size(),
                             FSecret.data());
        return Bytes(sig, sizeof sig);
    }

    std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> FPublic{};
    std::array<unsigned char, crypto_sign_SECRETKEYBYTES> FSecret{};
    std::array<unsigned char, 8> FKeyId{};
};
