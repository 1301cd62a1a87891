// JSON fixtures of the emoji data tests, in a header of their own: moc does not read raw strings.
#pragma once

namespace fx {
constexpr const char *TWO_SHORTCODE_SETS = R"({
      "emoji": [["A","first","AA",0,1], ["B","second","BB",8,15], ["C","no shortcode","CC",0,1],
                ["D","tone","DD",2,1], ["E","no group","EE",-1,0.6], ["F","string set","FF",9,2], "junk",
                ["G","too new to draw","GG",0,15.1]],
      "shortcodes": [{"AA":["a1","a2"], "FF":"f1", "GG":["g1"]}, {"AA":["x"], "BB":["b1"], "EE":["e1"]}]})";
constexpr const char *DELETED_PACK = R"({"other": 1})";
constexpr const char *EMPTY_PACK = R"({"images": {}})";
constexpr const char *BROKEN_URLS = R"({"pack": {"avatar_url": "https://evil.example/a.png"},
      "images": {"zeta": {"url": "mxc://example.org/z", "body": "Zeta"},
                 "alpha": {"url": "mxc://example.org/a"},
                 "nourl": {"body": "none"},
                 "number": {"url": 42},
                 "http": {"url": "https://example.org/x.png"},
                 "badserver": {"url": "mxc://exa mple/x"},
                 "badid": {"url": "mxc://example.org/../../etc"}}})";
constexpr const char *AVATAR_ONLY = R"({"pack": {"avatar_url": "mxc://example.org/av"}})";
} // namespace fx
