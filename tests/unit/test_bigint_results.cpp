// Int results built in objects whose digits share the object's block, each
// sized for its operation before the work (one digit short would stop the
// board), and divisions that keep only the results asked for: every
// operator over operands from one digit to beyond the division's stack
// scratch, with each sign, equal and nearly equal magnitudes. Each result's
// hexadecimal text is folded into a 32-bit digest; the expected digests
// come from CPython. Results must also be normalised and multiply back.
#include <gtest/gtest.h>

#include <string>

#include "int_digest.h"
#include "obj_test_env.h"
#include "py/objint.h"
#include "py/objtuple.h"

namespace {

// Operands are built with the interpreter's own operators, and their results are checked by
// digest, by normal form and by putting the dividend back together. The first test walks a fixed
// table of sizes and signs and compares thirteen results a row with known digests. The second has
// no table: it builds dividends as k * b + extra with extra below b, so the quotient is known by
// construction, and checks floor division against divmod and against the limits on the remainder.
// Its operands come from a seeded generator, so the order of the draws decides which values are
// tested.
class BigintResults : public ObjEnv::Test {};

// Suits values known to fit a small int, such as the exponents, shift counts and single digits
// used here.
kr_obj_t small(kr_int_t v) { return kr_obj_new_small_int(v); }

// An int object must never hold a small-int value.
bool normalised(kr_obj_t v) {
    // A small int is the shortest form there is, so nothing more needs checking. Returning here
    // also keeps the pointer conversion below from being used on a value that is not an object.
    if (kr_obj_is_small_int(v)) {
        return true;
    }
    kr_int_t x;
    // The value breaks the rule if it fits a machine integer and that integer also fits a small
    // int. When the first check fails, x is not read, so the order of the two matters.
    return !(mpz_as_int_checked(&kr_obj_to_ptr<kr_obj_int_t>(v)->mpz, &x) && kr_small_int_fits(x));
}

// One row of the table. The exponents set the lengths: 7^20 has 4 digits of 16 bits, 7^250 has 44
// and 7^700 has 123, while 3^3 and 3^9 fit in one digit and 3^500 takes 50.
struct Case {
    // The signs sa and sb are 1 or -1. The negative values of n choose a divisor equal to a in
    // magnitude, or one less than it, where differences cancel almost completely and the quotient
    // is 1, -1 or -2.
    int m, n, sa, sb; // a = sa (7^m + 1); b = sb 3^n, or sb (7^m + 1) for n = -1, sb 7^m for n = -2
    // Thirteen words of eight hexadecimal digits with single spaces between them, compared as one
    // string. The divmod column stands for two words, the quotient and then the remainder.
    const char *digests;
};

// a+b a-b a*b a//b a%b divmod(a,b) a&b a|b a^b a<<37 a>>37 b>>21
constexpr Case CASES[] = {
    {20, 3, 1, 1, "53990fb9 308d9fad 52c12e20 8d3282a0 1aeb28b1 8d3282a0 1aeb28b1 370cabd5 559912df ae999efa e87feefd b8198f1e 350ca8af"},
    {20, 3, 1, -1, "308d9fad 53990fb9 bc294c85 79883546 17cd0ee4 79883546 17cd0ee4 ad9bdbfe d0c6da56 a2015f65 e87feefd b8198f1e 14cd0a2b"},
    {20, 3, -1, 1, "240d64fe f501e20e bc294c85 79883546 310ca263 79883546 310ca263 6ceba9c7 a1ff20ce f701e534 846c350c 8e2b4414 350ca8af"},
    {20, 3, -1, -1, "f501e20e 240d64fe 52c12e20 8d3282a0 dac6ea14 8d3282a0 dac6ea14 f801e6c7 14cd0a2b 559912df 846c350c 8e2b4414 14cd0a2b"},
    {20, 9, 1, 1, "727682f3 61bfa467 281bdd91 a1083750 1ec6a23e a1083750 1ec6a23e 197101c0 0755e6d2 4e7528c9 e87feefd b8198f1e 350ca8af"},
    {20, 9, 1, -1, "61bfa467 727682f3 ed6c06dc 1d78c356 be97057b 1d78c356 be97057b d757453f 4d46bd67 69f31e7a e87feefd b8198f1e 14cd0a2b"},
    {20, 9, -1, 1, "b5251910 98fa1fa4 ed6c06dc 1d78c356 fb71b4de 1d78c356 fb71b4de 2a720903 db31d473 67f31b54 846c350c 8e2b4414 350ca8af"},
    {20, 9, -1, -1, "98fa1fa4 b5251910 281bdd91 a1083750 e58c13c9 a1083750 e58c13c9 9d3847a0 ce068486 4c7525a3 846c350c 8e2b4414 14cd0a2b"},
    {20, 40, 1, 1, "a235b918 d7e0674f 3e7c68ca 350ca8af ab9bd8d8 350ca8af ab9bd8d8 222cfd31 1b0884d3 98162b97 e87feefd b8198f1e f8a71ab2"},
    {20, 40, 1, -1, "d7e0674f a235b918 172d0503 14cd0a2b d7e0674f 14cd0a2b d7e0674f 50c58476 b94baee1 e083b97a e87feefd b8198f1e 944d68c6"},
    {20, 40, -1, 1, "981e734a e1751851 172d0503 14cd0a2b 981e734a 14cd0a2b 981e734a 1e459be7 a650bad4 de83b654 846c350c 8e2b4414 f8a71ab2"},
    {20, 40, -1, -1, "e1751851 981e734a 3e7c68ca 350ca8af a0ff1f3b 350ca8af a0ff1f3b 016db3ed ae45a6a3 9a162ebd 846c350c 8e2b4414 944d68c6"},
    {20, 200, 1, 1, "beae7878 a281a0fe cd5c6346 350ca8af ab9bd8d8 350ca8af ab9bd8d8 2cd491f8 557abadf 87bebeb4 e87feefd b8198f1e 70d90831"},
    {20, 200, 1, -1, "a281a0fe beae7878 26969963 14cd0a2b a281a0fe 14cd0a2b a281a0fe c47124e6 f55e3f9e 702de0dd e87feefd b8198f1e f86ad735"},
    {20, 200, -1, 1, "211b830f b03b2781 26969963 14cd0a2b 211b830f 14cd0a2b 211b830f e922286c 340d1764 6e2dddb7 846c350c 8e2b4414 70d90831"},
    {20, 200, -1, -1, "b03b2781 211b830f cd5c6346 350ca8af a0ff1f3b 350ca8af a0ff1f3b 111a3e89 59aa611c 89bec1da 846c350c 8e2b4414 f86ad735"},
    {20, 500, 1, 1, "914e0026 851d51ee 7ddd1ce2 350ca8af ab9bd8d8 350ca8af ab9bd8d8 105d828e 3053d786 6b0f64ca e87feefd b8198f1e dac78396"},
    {20, 500, 1, -1, "851d51ee 914e0026 d613ebf9 14cd0a2b 851d51ee 14cd0a2b 851d51ee 76e6c21c 30440403 ade6c6cd e87feefd b8198f1e 6b1a476c"},
    {20, 500, -1, 1, "5c1c681d 4a3954ed d613ebf9 14cd0a2b 5c1c681d 14cd0a2b 5c1c681d 43b3fb87 d756f680 abe6c3a7 846c350c 8e2b4414 dac78396"},
    {20, 500, -1, -1, "4a3954ed 5c1c681d 7ddd1ce2 350ca8af a0ff1f3b 350ca8af a0ff1f3b e1199f6e a7ef22ea 690f61a4 846c350c 8e2b4414 6b1a476c"},
    {20, -1, 1, 1, "d563fcff 350ca8af 7f6c6eb5 340ca71c 350ca8af 340ca71c 350ca8af ab9bd8d8 ab9bd8d8 350ca8af e87feefd b8198f1e 6e16d3c9"},
    {20, -1, 1, -1, "350ca8af d563fcff 99e2e402 14cd0a2b 350ca8af 14cd0a2b 350ca8af 370cabd5 15cd0bbe 17cd0ee4 e87feefd b8198f1e e4b2f61f"},
    {20, -1, -1, 1, "350ca8af 0fc84274 99e2e402 14cd0a2b 350ca8af 14cd0a2b 350ca8af 370cabd5 15cd0bbe 17cd0ee4 846c350c 8e2b4414 6e16d3c9"},
    {20, -1, -1, -1, "0fc84274 350ca8af 7f6c6eb5 340ca71c 350ca8af 340ca71c 350ca8af a0ff1f3b a0ff1f3b 350ca8af 846c350c 8e2b4414 e4b2f61f"},
    {20, -2, 1, 1, "d263f846 340ca71c 9f911655 340ca71c 340ca71c 340ca71c 340ca71c ad9bdbfe ac9bda6b 360caa42 e87feefd b8198f1e 6e16d3c9"},
    {20, -2, 1, -1, "340ca71c d263f846 3488c552 15cd0bbe a2ff2261 15cd0bbe a2ff2261 370cabd5 14cd0a2b 16cd0d51 e87feefd b8198f1e e4b2f61f"},
    {20, -2, -1, 1, "14cd0a2b 0ec840e1 3488c552 15cd0bbe ad9bdbfe 15cd0bbe ad9bdbfe 350ca8af 14cd0a2b 14cd0a2b 846c350c 8e2b4414 6e16d3c9"},
    {20, -2, -1, -1, "0ec840e1 14cd0a2b 9f911655 340ca71c 14cd0a2b 340ca71c 14cd0a2b a0ff1f3b a1ff20ce 340ca71c 846c350c 8e2b4414 e4b2f61f"},
    {250, 3, 1, 1, "90da5015 3df5a3e9 89044f4f f94c5284 1ceb2bd7 f94c5284 1ceb2bd7 1deb2d6a 78fa7df8 c7fd38ec b81857ce dcc2e715 350ca8af"},
    {250, 3, 1, -1, "3df5a3e9 90da5015 6efa95a0 d9b0a20a 64cd881b d9b0a20a 64cd881b d0fd4717 0cccfd93 cc5048ed b81857ce dcc2e715 14cd0a2b"},
    {250, 3, -1, 1, "3e4d2acc 6b694820 6efa95a0 d9b0a20a e40c292c d9b0a20a e40c292c e40c292c c4503c55 714fb9ac e09bff35 ccacaacb 350ca8af"},
    {250, 3, -1, -1, "6b694820 3e4d2acc 89044f4f f94c5284 d8c6e6ee f94c5284 d8c6e6ee 9a5238ce d8c6e6ee a2fcfead e09bff35 ccacaacb 14cd0a2b"},
    {250, 9, 1, 1, "4b235fb7 f3119eb0 d464e2c4 d36a56e0 48fb6e31 d36a56e0 48fb6e31 4aedc6fa 7f878186 d0135efc b81857ce dcc2e715 350ca8af"},
    {250, 9, 1, -1, "f3119eb0 4b235fb7 f36f96f9 dae5fa00 d93c1cca dae5fa00 d93c1cca a4b2799b e55f1a47 2c5748a9 b81857ce dcc2e715 14cd0a2b"},
    {250, 9, -1, 1, "8f26afb1 370166f2 f36f96f9 dae5fa00 ee8647c3 dae5fa00 ee8647c3 c28a65e3 8536e38d 2a574583 e09bff35 ccacaacb 350ca8af"},
    {250, 9, -1, -1, "370166f2 8f26afb1 d464e2c4 d36a56e0 8727de5c d36a56e0 8727de5c fab35872 eeb3016c d2136222 e09bff35 ccacaacb 14cd0a2b"},
    {250, 40, 1, 1, "aeefaac7 62686191 aa650c62 2075587f b27ad71e 2075587f b27ad71e 0fdc2cb3 360daaa8 ba6381b8 b81857ce dcc2e715 f8a71ab2"},
    {250, 40, 1, -1, "62686191 aeefaac7 c10a49f7 485663a5 b013ab43 485663a5 b013ab43 03ce5b88 64a26210 87762389 b81857ce dcc2e715 944d68c6"},
    {250, 40, -1, 1, "059c06d8 b2e18632 c10a49f7 485663a5 6566b75a 485663a5 6566b75a 1ba1e776 49ff139c 85762063 e09bff35 ccacaacb f8a71ab2"},
    {250, 40, -1, -1, "b2e18632 059c06d8 aa650c62 2075587f b6f1b02f 2075587f b6f1b02f b2870c2e 27e888f1 bc6384de e09bff35 ccacaacb 944d68c6"},
    {250, 200, 1, 1, "3bb92cdb e0ee4c97 d2d90eaa fcc8ad3c 96e8097d fcc8ad3c 96e8097d 7daf19a4 61c51f2e 41cde57f b81857ce dcc2e715 70d90831"},
    {250, 200, 1, -1, "e0ee4c97 3bb92cdb bdb3e9dd c570a464 145be21b c570a464 145be21b de21317b c1b6ea57 76f94ca6 b81857ce dcc2e715 f86ad735"},
    {250, 200, -1, 1, "7093f03e acea2316 bdb3e9dd c570a464 09a751b8 c570a464 09a751b8 e46937ad ec7c386f 74f94980 e09bff35 ccacaacb 70d90831"},
    {250, 200, -1, -1, "acea2316 7093f03e d2d90eaa fcc8ad3c 2c8a9be4 fcc8ad3c 2c8a9be4 2f1fca60 499bec74 43cde8a5 e09bff35 ccacaacb f86ad735"},
    {250, 500, 1, 1, "84877eb8 def9f65b 71066960 350ca8af c8fafbe8 350ca8af c8fafbe8 9b4b4765 dcc2caf5 6ceb3890 b81857ce dcc2e715 dac78396"},
    {250, 500, 1, -1, "def9f65b 84877eb8 ad033bf9 14cd0a2b def9f65b 14cd0a2b def9f65b 064706bd 24586ce8 10646ed3 b81857ce dcc2e715 6b1a476c"},
    {250, 500, -1, 1, "d0f39cbc 2e48e23f ad033bf9 14cd0a2b d0f39cbc 14cd0a2b d0f39cbc 3713bfa0 9b24b4a5 126471f9 e09bff35 ccacaacb dac78396"},
    {250, 500, -1, -1, "2e48e23f d0f39cbc 71066960 350ca8af cb5285f1 350ca8af cb5285f1 ed0b0071 2e0aacfb 6eeb3bb6 e09bff35 ccacaacb 6b1a476c"},
    {250, -1, 1, 1, "ffaec64a 350ca8af 2a6ace8e 340ca71c 350ca8af 340ca71c 350ca8af c8fafbe8 c8fafbe8 350ca8af b81857ce dcc2e715 0c3e2e09"},
    {250, -1, 1, -1, "350ca8af ffaec64a 16816a6d 14cd0a2b 350ca8af 14cd0a2b 350ca8af 370cabd5 15cd0bbe 17cd0ee4 b81857ce dcc2e715 fa1f37a1"},
    {250, -1, -1, 1, "350ca8af 47032507 16816a6d 14cd0a2b 350ca8af 14cd0a2b 350ca8af 370cabd5 15cd0bbe 17cd0ee4 e09bff35 ccacaacb 0c3e2e09"},
    {250, -1, -1, -1, "47032507 350ca8af 2a6ace8e 340ca71c 350ca8af 340ca71c 350ca8af cb5285f1 cb5285f1 350ca8af e09bff35 ccacaacb fa1f37a1"},
    {250, -2, 1, 1, "faaebe6b 340ca71c 969f3b2f 340ca71c 340ca71c 340ca71c 340ca71c cafaff0e c9fafd7b 360caa42 b81857ce dcc2e715 0c3e2e09"},
    {250, -2, 1, -1, "340ca71c faaebe6b 5eaaec18 15cd0bbe c95282cb 15cd0bbe c95282cb 370cabd5 14cd0a2b 16cd0d51 b81857ce dcc2e715 fa1f37a1"},
    {250, -2, -1, 1, "14cd0a2b 4403204e 5eaaec18 15cd0bbe cafaff0e 15cd0bbe cafaff0e 350ca8af 14cd0a2b 14cd0a2b e09bff35 ccacaacb 0c3e2e09"},
    {250, -2, -1, -1, "4403204e 14cd0a2b 969f3b2f 340ca71c 14cd0a2b 340ca71c 14cd0a2b cb5285f1 c8528138 340ca71c e09bff35 ccacaacb fa1f37a1"},
    {700, 3, 1, 1, "d56bcd71 22fb0cde 4e611ba9 fdfc2230 1ceb2bd7 fdfc2230 1ceb2bd7 370cabd5 d76bd097 a06b7a02 e5dc3243 e1994696 350ca8af"},
    {700, 3, 1, -1, "22fb0cde d56bcd71 ea1edfa6 39a758a6 64cd881b 39a758a6 64cd881b 8f6d9dd6 d0c6da56 583c955f e5dc3243 e1994696 14cd0a2b"},
    {700, 3, -1, 1, "5d8fc387 ab3d1808 ea1edfa6 39a758a6 e40c292c 39a758a6 e40c292c 6ceba9c7 d0440e0c b13d217a c6de883c 1f52a7e0 350ca8af"},
    {700, 3, -1, -1, "ab3d1808 5d8fc387 4e611ba9 fdfc2230 d8c6e6ee fdfc2230 d8c6e6ee b23d230d 14cd0a2b d76bd097 c6de883c 1f52a7e0 14cd0a2b"},
    {700, 9, 1, 1, "32a592e9 33714d5c 0261c391 906e0a21 ae35624b 906e0a21 ae35624b 4474bda1 7c5e28cb 69b63f1d e5dc3243 e1994696 350ca8af"},
    {700, 9, 1, -1, "33714d5c 32a592e9 ff04c72a e3096463 00f5424b e3096463 00f5424b 9ce5944a 5d68d18b bf1c4f38 e5dc3243 e1994696 14cd0a2b"},
    {700, 9, -1, 1, "d133509d 4bac1228 ff04c72a e3096463 d28d5fce e3096463 d28d5fce 4aa7be0f 55d63d98 c11c525e c6de883c 1f52a7e0 350ca8af"},
    {700, 9, -1, -1, "4bac1228 d133509d 0261c391 906e0a21 1569a394 906e0a21 1569a394 b8ba2cdb e5db3883 67b63bf7 c6de883c 1f52a7e0 14cd0a2b"},
    {700, 40, 1, 1, "ce3023d0 ec6fdfca 36f93d60 b25d0fcb fbdaf530 b25d0fcb fbdaf530 269d7cd2 0baa2e13 923142c8 e5dc3243 e1994696 f8a71ab2"},
    {700, 40, 1, -1, "ec6fdfca ce3023d0 b06bf51d 48d2d5c5 bf266fdc 48d2d5c5 bf266fdc b6c5b32d 610093a6 4a05c2d5 e5dc3243 e1994696 944d68c6"},
    {700, 40, -1, 1, "97510aff e3856f8d b06bf51d 48d2d5c5 858af211 48d2d5c5 858af211 e7fb68c8 df9b70e5 4805bfaf c6de883c 1f52a7e0 f8a71ab2"},
    {700, 40, -1, -1, "e3856f8d 97510aff 36f93d60 b25d0fcb f104e275 b25d0fcb f104e275 8aa22fc1 589274d8 943145ee c6de883c 1f52a7e0 944d68c6"},
    {700, 200, 1, 1, "85c6fd86 9d5b2a13 96dd2f30 972c9bec a3f42aa0 972c9bec a3f42aa0 5f95193e 7a5d22da 3560405a e5dc3243 e1994696 70d90831"},
    {700, 200, 1, -1, "9d5b2a13 85c6fd86 e7316093 d8a9fb7a a6d95809 d8a9fb7a a6d95809 37bc6266 b0e11b7b 1f9ab6c3 e5dc3243 e1994696 f86ad735"},
    {700, 200, -1, 1, "6040c7ca 91ae3297 e7316093 d8a9fb7a 687b0616 d8a9fb7a 687b0616 9e930fdb d6a7c942 219ab9e9 c6de883c 1f52a7e0 70d90831"},
    {700, 200, -1, -1, "91ae3297 6040c7ca 96dd2f30 972c9bec 04a5c7c9 972c9bec 04a5c7c9 5b9db780 62ee1110 33603d34 c6de883c 1f52a7e0 f86ad735"},
    {700, 500, 1, 1, "7051fea8 1952c0e2 198aa37c a9c4979d 49e07f05 a9c4979d 49e07f05 317eae55 29917768 b02be80b e5dc3243 e1994696 dac78396"},
    {700, 500, 1, -1, "1952c0e2 7051fea8 79249dbd 6c2f53c0 ff0c9dee 6c2f53c0 ff0c9dee 08df76e3 3d8a12e9 9afd70e6 e5dc3243 e1994696 6b1a476c"},
    {700, 500, -1, 1, "67bb883b 9e889529 79249dbd 6c2f53c0 df8751eb 6c2f53c0 df8751eb 7d39c56d ebe3586f 98fd6dc0 c6de883c 1f52a7e0 dac78396"},
    {700, 500, -1, -1, "9e889529 67bb883b 198aa37c a9c4979d b6ea0840 a9c4979d b6ea0840 e6228d36 a6300065 b22beb31 c6de883c 1f52a7e0 6b1a476c"},
    {700, -1, 1, 1, "fb45acc1 350ca8af 83e0b541 340ca71c 350ca8af 340ca71c 350ca8af 8d6d9ab0 8d6d9ab0 350ca8af e5dc3243 e1994696 36868f00"},
    {700, -1, 1, -1, "350ca8af fb45acc1 05b3ddde 14cd0a2b 350ca8af 14cd0a2b 350ca8af 370cabd5 15cd0bbe 17cd0ee4 e5dc3243 e1994696 80054312"},
    {700, -1, -1, 1, "350ca8af 4a13da64 05b3ddde 14cd0a2b 350ca8af 14cd0a2b 350ca8af 370cabd5 15cd0bbe 17cd0ee4 c6de883c 1f52a7e0 36868f00"},
    {700, -1, -1, -1, "4a13da64 350ca8af 83e0b541 340ca71c 350ca8af 340ca71c 350ca8af d34412c5 d34412c5 350ca8af c6de883c 1f52a7e0 80054312"},
    {700, -2, 1, 1, "fc45ae54 340ca71c 35bec9e8 340ca71c 340ca71c 340ca71c 340ca71c 8f6d9dd6 8e6d9c43 360caa42 e5dc3243 e1994696 36868f00"},
    {700, -2, 1, -1, "340ca71c fc45ae54 a0526277 15cd0bbe d1440f9f 15cd0bbe d1440f9f 370cabd5 14cd0a2b 16cd0d51 e5dc3243 e1994696 80054312"},
    {700, -2, -1, 1, "14cd0a2b 4913d8d1 a0526277 15cd0bbe 8f6d9dd6 15cd0bbe 8f6d9dd6 350ca8af 14cd0a2b 14cd0a2b c6de883c 1f52a7e0 36868f00"},
    {700, -2, -1, -1, "4913d8d1 14cd0a2b 35bec9e8 340ca71c 14cd0a2b 340ca71c 14cd0a2b d34412c5 d0440e0c 340ca71c c6de883c 1f52a7e0 80054312"},
};

// Every row computes all its results first, then checks and joins their digests, and last
// multiplies the quotient back.
TEST_F(BigintResults, EveryOperatorOverSizesAndSigns) {
    const kr_obj_t one = small(1), seven = small(7), three = small(3);
    for (const Case &c : CASES) {
        SCOPED_TRACE(testing::Message() << "m=" << c.m << " n=" << c.n << " sa=" << c.sa << " sb=" << c.sb);
        // Kept without the added one, because a divisor with n = -2 is this very power.
        const kr_obj_t a7 = kr_binary_op(KR_BINARY_OP_POWER, seven, small(c.m));
        // The sign is applied by multiplying with 1 or -1 after the addition, so a negative a is
        // -(7^m + 1) and not -7^m + 1.
        const kr_obj_t a = kr_binary_op(KR_BINARY_OP_MULTIPLY, kr_binary_op(KR_BINARY_OP_ADD, a7, one), small(c.sa));
        // For n = -1 the sum is worked out a second time, giving a value equal to a before the
        // signs. With equal signs a - b must then shrink from many digits to the small int 0, and
        // a // b must be 1.
        kr_obj_t b = c.n == -1 ? kr_binary_op(KR_BINARY_OP_ADD, a7, one)
                     : c.n == -2 ? a7
                                 : kr_binary_op(KR_BINARY_OP_POWER, three, small(c.n));
        // For n = -2 and unlike signs, with a positive, a = 7^m + 1 and b = -7^m. The quotient
        // rounds down to -2 and the remainder is 1 - 7^m.
        b = kr_binary_op(KR_BINARY_OP_MULTIPLY, b, small(c.sb));
        const kr_obj_t qr = kr_binary_op(KR_BINARY_OP_DIVMOD, a, b);
        // The tuple holds the quotient first. Both are used twice: as two of the digests and in
        // the final check.
        const kr_obj_t q = kr_obj_tuple_get(qr, small(0)), r = kr_obj_tuple_get(qr, small(1));
        // The order here must be the order of the words in the table, since the digests are
        // compared by position.
        const kr_obj_t results[] = {
            kr_binary_op(KR_BINARY_OP_ADD, a, b),
            kr_binary_op(KR_BINARY_OP_SUBTRACT, a, b),
            kr_binary_op(KR_BINARY_OP_MULTIPLY, a, b),
            kr_binary_op(KR_BINARY_OP_FLOOR_DIVIDE, a, b),
            kr_binary_op(KR_BINARY_OP_MODULO, a, b),
            q,
            r,
            kr_binary_op(KR_BINARY_OP_AND, a, b),
            kr_binary_op(KR_BINARY_OP_OR, a, b),
            kr_binary_op(KR_BINARY_OP_XOR, a, b),
            kr_binary_op(KR_BINARY_OP_LSHIFT, a, small(37)),
            kr_binary_op(KR_BINARY_OP_RSHIFT, a, small(37)),
            kr_binary_op(KR_BINARY_OP_RSHIFT, b, small(21)),
        };
        std::string got;
        // Each result is checked for normal form on its own, because a digest depends on the value
        // and would not show that a small value had been left in an int object.
        for (kr_obj_t v : results) {
            EXPECT_TRUE(normalised(v));
            // Room for a space, eight digits and the terminator, which is ten characters at most.
            char hex[12];
            // The separator is left out while the string is still empty, so there is no leading
            // space. The padding to eight digits keeps the leading zeros of digests such as
            // 024dc8a8.
            snprintf(hex, sizeof hex, "%s%08x", got.empty() ? "" : " ", int_digest(v));
            got += hex;
        }
        // Comparing the whole row at once means that a failure prints all thirteen digests
        // together, so the position of the wrong word tells which operator is at fault.
        EXPECT_EQ(got, c.digests);
        // And the quotient and remainder put a back together.
        const kr_obj_t back = kr_binary_op(KR_BINARY_OP_ADD, kr_binary_op(KR_BINARY_OP_MULTIPLY, q, b), r);
        // The comparison yields an object, so it is matched against the true constant and not used
        // as a C++ condition.
        EXPECT_EQ(kr_binary_op(KR_BINARY_OP_EQUAL, back, a), kr_const_true);
    }
}

// A floor division whose quotient is one digit, with dividend and divisor
// of the same length, is found from the top digits without building the
// remainder: it must agree with divmod (which builds it) and put the
// dividend back together, over divisors whose top digits push the
// quotient estimate one too high, exact multiples and every sign.
TEST_F(BigintResults, OneDigitQuotientsAgreeWithDivmod) {
    // A fixed start gives the same operands on every run. Adding or moving a draw changes all
    // operands that come after it.
    uint32_t seed = 12345;
    // Captures the seed by reference, so each call moves the one shared sequence on. The
    // arithmetic wraps modulo 2^32, and the result is one 16-bit digit.
    auto next = [&] {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) & 0xffff;
    };
    // None is zero, so b keeps its full length. The values 0x8000 and 0xffff already have the top
    // bit of the digit set, 0x7fff is just below that, and 1 is fifteen places short of it.
    const uint32_t top_patterns[] = {1, 2, 0x7fff, 0x8000, 0xffff};
    // Lower digits of all zeros, all ones, or only the high bit. All ones make b nearly as large
    // as its top digit plus one, which is where judging it by the top digits goes furthest wrong.
    const uint32_t fill_patterns[] = {0, 0xffff, 0x8000};
    // Counts the combinations that were really run, so that a loop that was cut short cannot pass
    // unnoticed.
    int checked = 0;
    // The shortest divisor has two digits, so b is at least 0x10000 and any single digit is
    // smaller than it.
    for (int len : {2, 3, 7, 45, 120}) {
        for (uint32_t top : top_patterns) {
            // The choice of k goes by variant modulo 4 and that of the extra part by variant
            // modulo 3, so twelve variants give each pairing of the two exactly once.
            for (int variant = 0; variant < 12; ++variant) {
                // b: len digits, top digit from the table, the rest patterned or random.
                kr_obj_t b = small(kr_int_t(top));
                // Each turn moves b up by one digit and fills in the lowest. With top 1 and fill
                // 0x8000, one turn gives 0x10000 + 0x8000 = 0x18000. The loop runs len - 1 times,
                // since the top digit is already there.
                for (int i = 1; i < len; ++i) {
                    // The first three variants use a fixed fill for all lower digits, while the
                    // others draw a new digit each time.
                    uint32_t d = variant < 3 ? fill_patterns[variant] : next();
                    b = kr_binary_op(KR_BINARY_OP_ADD, kr_binary_op(KR_BINARY_OP_LSHIFT, b, small(16)), small(kr_int_t(d)));
                }
                // This is the quotient to be found: 1, the largest k for which top * k fits one
                // digit, or a drawn value that is at least 1. For top = 0x7fff the second is 2,
                // and the drawn value is 1 or 2 as well.
                const uint32_t k = variant % 4 == 0 ? 1 : variant % 4 == 1 ? 0xffff / top : next() % (0x10000 / top) + 1;
                // Carries from the lower digits can still make the product longer than b. With b =
                // 0x1ffff and k = 0xffff it is 0x1fffd0001, three digits against two.
                const kr_obj_t kb = kr_binary_op(KR_BINARY_OP_MULTIPLY, b, small(kr_int_t(k)));
                // Zero gives an exact multiple, b - 1 the largest remainder possible, and a drawn
                // digit something between. All are below b, so for positive operands the quotient
                // is exactly k.
                const kr_obj_t extra = variant % 3 == 0   ? small(0)
                                       : variant % 3 == 1 ? kr_binary_op(KR_BINARY_OP_SUBTRACT, b, small(1))
                                                          : small(kr_int_t(next()));
                // For b = 0x1ffff, k = 0xffff and the extra b - 1, this gives 0x1fffeffff, one
                // less than 0x10000 * b. A quotient estimate that is one too high would show here.
                const kr_obj_t a = kr_binary_op(KR_BINARY_OP_ADD, kb, extra);
                for (int sa : {1, -1}) {
                    for (int sb : {1, -1}) {
                        // The signs are put on copies, so a and b stay positive for the other
                        // three pairs.
                        const kr_obj_t x = kr_binary_op(KR_BINARY_OP_MULTIPLY, a, small(sa));
                        const kr_obj_t y = kr_binary_op(KR_BINARY_OP_MULTIPLY, b, small(sb));
                        SCOPED_TRACE(testing::Message() << "len=" << len << " top=" << top << " variant=" << variant
                                                        << " sa=" << sa << " sb=" << sb);
                        // The floor division comes before divmod on the same pair, so it has to
                        // find the quotient by itself and cannot take it from that divmod.
                        const kr_obj_t q = kr_binary_op(KR_BINARY_OP_FLOOR_DIVIDE, x, y);
                        const kr_obj_t qr = kr_binary_op(KR_BINARY_OP_DIVMOD, x, y);
                        EXPECT_EQ(int_digest(q), int_digest(kr_obj_tuple_get(qr, small(0))));
                        // x - q y lies between 0 and y (excluding y), on y's side.
                        const kr_obj_t r = kr_binary_op(KR_BINARY_OP_SUBTRACT, x, kr_binary_op(KR_BINARY_OP_MULTIPLY, q, y));
                        EXPECT_EQ(int_digest(r), int_digest(kr_obj_tuple_get(qr, small(1))));
                        const kr_obj_t zero = small(0);
                        // Zero is allowed on both sides, since exact multiples occur with each
                        // sign. The limits turn round with the divisor: from 0 up to below y, or
                        // from 0 down to above y.
                        if (sb > 0) {
                            EXPECT_TRUE(kr_binary_op(KR_BINARY_OP_MORE_EQUAL, r, zero) == kr_const_true &&
                                        kr_binary_op(KR_BINARY_OP_LESS, r, y) == kr_const_true);
                        } else {
                            // For a negative y the remainder must satisfy y < r <= 0. Together
                            // with x = q * y + r this leaves just one possible quotient, so a
                            // result that is off by one fails here.
                            EXPECT_TRUE(kr_binary_op(KR_BINARY_OP_LESS_EQUAL, r, zero) == kr_const_true &&
                                        kr_binary_op(KR_BINARY_OP_MORE, r, y) == kr_const_true);
                        }
                        // Many quotients here are as small as 1 or -1 although the operands have
                        // up to 120 digits or more, so the result must come back as a small int.
                        EXPECT_TRUE(normalised(q));
                        ++checked;
                    }
                }
            }
        }
    }
    // Five lengths, five top digits, twelve variants and four sign pairs make 1200 checks. Change
    // this product along with the loops above.
    EXPECT_EQ(checked, 5 * 5 * 12 * 4);
}

} // namespace
