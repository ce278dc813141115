// Minisign signatures made by the real minisign tool (0.11) for the package text kPackage:
//   minisign -G -W -p key.pub -s key.sec            (and likewise other.pub / other.sec)
//   minisign -S -s key.sec -m package.bin -x prehashed.minisig -t "tunora 1.0.1"
//   minisign -S -l -s key.sec -m package.bin -x legacy.minisig -t "tunora 1.0.1 legacy"
//   minisign -S -s other.sec -m package.bin -x other.minisig
// Each constant is the base64 of the whole file, the form the updater settings and manifests use.
// The secret keys were thrown away.
#pragma once

namespace tunora::updater::fixtures {

inline constexpr const char* kPackage = "tunora update package 1.0.1\n";
inline constexpr const char* kPublicKey =
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgODdGNkJENkRFNkZDMTdGRQpSV1QrRi96bWJiMzJoL2JKMHpnOStUR0xUWDFhSVdmbWZGVEpRRC9TWEZ1VTJBRDN5QWpqVGJMMwo=";
inline constexpr const char* kOtherPublicKey =
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgOEQwMDYzOEFFRTFFRjlFQgpSV1RyK1I3dWltTUFqVng1MGhaWFpMZUNDYnAxSWQwdTg1bGtRNThRZGhMaFB1NDRvOWtuR05WYQo=";
inline constexpr const char* kPrehashedSignature =
    "dW50cnVzdGVkIGNvbW1lbnQ6IHNpZ25hdHVyZSBmcm9tIG1pbmlzaWduIHNlY3JldCBrZXkKUlVUK0Yvem1iYjMyaDJWS2hhNlNWSVVJYWphdVkrZER6dWJSaGpQNURzSnJWV3cwSmI4Z2I2ZnU2djJ3YU90eFYrbEVuOThHYm05YU9zdUhQUGpTUHF0VG50eGVCbUp0ZWdNPQp0cnVzdGVkIGNvbW1lbnQ6IHR1bm9yYSAxLjAuMQpsRVFkK2JsYjIxTS83MkxkdXhnNE5Mb3BXaE11NllGbGRIVkdIdkg2N3VTa2RXdGsrcFR1enVsbHhCMHdteG54d3J1MDM3QVNWMHlZUWpZS3pST1ZCZz09Cg==";
inline constexpr const char* kLegacySignature =
    "dW50cnVzdGVkIGNvbW1lbnQ6IHNpZ25hdHVyZSBmcm9tIG1pbmlzaWduIHNlY3JldCBrZXkKUldUK0Yvem1iYjMyaDFFR2dzdG5mVTAvc1BkSngrcmxQL3UyTU9SR3hyN280S2VMclpBdXZpYXNlSnZFT1VLYkVyc3IyODZXSmo5NkcyUjRsK21KTGQ0djloM0xrU0hnNlEwPQp0cnVzdGVkIGNvbW1lbnQ6IHR1bm9yYSAxLjAuMSBsZWdhY3kKN3pYWW96OWdvaWc5aDdtNkU3cDkrcy9iVnJRckdxZHdaWEJ0Z3dYR0taOWpXU01IUmdJUjlzczZDU1RVa0kwOWE0QVk0eVQ3dEFXODFyeEdnRjJHRFE9PQo=";
inline constexpr const char* kOtherKeySignature =
    "dW50cnVzdGVkIGNvbW1lbnQ6IHNpZ25hdHVyZSBmcm9tIG1pbmlzaWduIHNlY3JldCBrZXkKUlVUcitSN3VpbU1BallBRHNNWHk5TnVqMkFmSy9td3N0OXBtbUduSVdjc3ppclVtVkVRUXhjZW1xWVhmOGFCcTRmeFVTTHJJU0Z1MVpibnMycS9ubmEzYjRqSXZSRWR3bEFZPQp0cnVzdGVkIGNvbW1lbnQ6IHRpbWVzdGFtcDoxNzk3NDA5OTMyCWZpbGU6cGFja2FnZS5iaW4JaGFzaGVkClV3eU1YNlEzNURLa0VFY3BYRWgwdkZEa2prOFc0cWdaaW9mYXdTbU91U2tjZTROTDVvMEhGRnNWaGtpNnZHQklJQ2FxNUM5S0poSjBlYmg1R0hRL0FRPT0K";

}  // namespace tunora::updater::fixtures
