// Throughput of sanitise-and-build (one parse per body into the block model) on a generated
// corpus of formatted message bodies, plus the worst case of hostile bodies of the largest size a
// Matrix event can carry: the shapes that used to hide nesting from the guard (raw-text elements
// inside SVG/MathML, noscript, comment endings, scope tricks). The target is no body over 50 ms
// to sanitise and build. Prints MB/s, messages/s and ms per hostile body; run a Release build.
#include "features/richtext/formatted_body.h"
#include "features/richtext/sanitizer.h"

#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QStringList>

#include <cstdio>

using namespace hv::richtext;

namespace {

// Draws n entries with repetition from the caller's generator, so the text depends on every draw
// made before it. The vocabulary mixes ASCII with multi-byte words, so a body's UTF-8 size differs
// from its QString length. With n of 0 the result is an empty string.
QString words(QRandomGenerator &rng, int n) {
  static const QStringList vocab = {"the", "release", "build", "is", "green", "again", "after", "we", "fixed", "a",
                                    "flaky", "test", "in", "sync", "code", "review", "tomorrow", "please", "check",
                                    "über", "naïve", "日本語", "😀", "ok"};
  QStringList out;
  for (int i = 0; i < n; ++i)
    out << vocab.at(int(rng.bounded(vocab.size())));
  return out.join(' ');
}

// Bodies shaped like what clients send: short formatted lines, replies with their fallback,
// mentions, links, code blocks, lists, quotes, spoilers, coloured text, tables, emoticons.
QStringList corpus(int count) {
  // The fixed seed gives the same bodies on every run of one build, which keeps figures from
  // separate runs comparable.
  QRandomGenerator rng(42);
  QStringList bodies;
  for (int i = 0; i < count; ++i) {
    QString b;
    // The shapes rotate, so 5000 bodies hold exactly 500 of each and the mix does not depend on
    // the generator.
    switch (i % 10) {
    case 0: b = "<b>" + words(rng, 3) + "</b> " + words(rng, 12); break;
    case 1:
      b = "<mx-reply><blockquote><a href=\"https://matrix.to/#/!room:example.org/$ev" + QString::number(i) +
          "\">In reply to</a> <a href=\"https://matrix.to/#/@alice:example.org\">@alice:example.org</a><br>" +
          words(rng, 15) + "</blockquote></mx-reply>" + words(rng, 8);
      break;
    case 2:
      b = "<a href=\"https://matrix.to/#/@bob:example.org\">Bob</a>: " + words(rng, 6) +
          " see https://example.org/page?id=" + QString::number(i) + " and <a href=\"https://docs.example.org\">docs</a>";
      break;
    case 3: {
      // Twenty indented lines joined by newlines make the code block keep its whitespace, and each
      // line holds an entity to decode.
      QStringList lines;
      for (int l = 0; l < 20; ++l)
        lines << "    let x" + QString::number(l) + " = compute(&amp;input, " + QString::number(l) + ");";
      b = "<p>" + words(rng, 5) + "</p><pre><code class=\"language-rust\">" + lines.join('\n') + "\n</code></pre>";
      break;
    }
    case 4:
      b = "<ul><li>" + words(rng, 4) + "</li><li><i>" + words(rng, 3) + "</i></li><li><code>" + words(rng, 2) +
          "</code></li></ul><ol start=\"2\"><li>" + words(rng, 5) + "</li></ol>";
      break;
    case 5: b = "<blockquote><p>" + words(rng, 20) + "</p></blockquote><p>" + words(rng, 10) + "</p>"; break;
    case 6:
      b = words(rng, 4) + " <span data-mx-spoiler=\"plot\">" + words(rng, 6) + "</span> <font data-mx-color=\"#ff8800\">" +
          words(rng, 3) + "</font>";
      break;
    case 7:
      b = "<table><thead><tr><th>name</th><th>value</th></tr></thead><tbody>";
      for (int r = 0; r < 5; ++r)
        b += "<tr><td>" + words(rng, 2) + "</td><td>" + QString::number(r * 7) + "</td></tr>";
      b += "</tbody></table>";
      break;
    case 8:
      // Only indexes ending in 8 get here, so i % 50 gives just 8, 18, 28, 38 and 48: five image
      // sources shared by all these bodies.
      b = words(rng, 5) + " <img data-mx-emoticon src=\"mxc://example.org/emo" + QString::number(i % 50) +
          "\" alt=\":party:\" height=\"32\"> <del>" + words(rng, 2) + "</del>";
      break;
    case 9:
      b = "<h3>" + words(rng, 3) + "</h3><p>" + words(rng, 60) + "</p><p>" + words(rng, 40) + "</p><hr><p><em>" +
          words(rng, 10) + "</em></p>";
      break;
    }
    bodies << b;
  }
  return bodies;
}

// Rates for one measured run. Megabytes are 10^6 bytes of UTF-8 input, and msPerBody is a mean
// over all rounds, not the slowest call.
struct Figures {
  double mbPerSec;
  double msgsPerSec;
  double msPerBody;
};

// Calls f on every body, rounds times over, and turns the total time into rates. f must return
// something that adds to an int. Bodies and rounds must not be empty or zero, because their
// product is a divisor.
template <typename F> Figures measure(const QStringList &bodies, int rounds, F f) {
  // Input is counted as UTF-8, the form an event carries, and before the timer starts so that the
  // conversion is not timed.
  qint64 bytes = 0;
  for (const QString &b : bodies)
    bytes += b.toUtf8().size();
  QElapsedTimer t;
  t.start();
  // Summing the results and testing the sum after the timing keeps the calls observable, so the
  // compiler cannot drop them as unused work.
  int sink = 0;
  for (int r = 0; r < rounds; ++r)
    for (const QString &b : bodies)
      sink += f(b);
  const double secs = double(t.nsecsElapsed()) / 1e9;
  if (sink == -1)
    std::puts("");
  const double n = double(bodies.size()) * rounds;
  // For example, 5000 bodies in 3 rounds give n = 15000. If that takes 1.5 s, the result is 10000
  // messages/s and 0.1 ms per body.
  return {double(bytes) * rounds / secs / 1e6, n / secs, secs * 1000.0 / n};
}

} // namespace

int main() {
  const QStringList bodies = corpus(5000);
  auto sanitiseOnly = [](const QString &b) { return int(sanitizeCustomHtml(b).size()); };
  auto sanitiseAndBuild = [](const QString &b) { return int(buildFormattedBody(b).blocks.size()); };
  // The result is dropped. This pass takes first-use costs, such as filling caches, so that they
  // do not fall on the sanitise-only figure measured next.
  measure(bodies, 1, sanitiseAndBuild); // warm-up
  const Figures s = measure(bodies, 3, sanitiseOnly);
  const Figures sb = measure(bodies, 3, sanitiseAndBuild);
  std::printf("corpus: %lld bodies\n", static_cast<long long>(bodies.size()));
  std::printf("sanitise to HTML:        %7.1f MB/s  %9.0f messages/s\n", s.mbPerSec, s.msgsPerSec);
  std::printf("sanitise and build model: %6.1f MB/s  %9.0f messages/s\n", sb.mbPerSec, sb.msgsPerSec);

  // Hostile bodies at the 64 KiB event size limit: the time one of them costs.
  const int limit = 65536;
  // Repeats unit as often as fits between prefix and suffix, counted in UTF-8 bytes. The division
  // rounds down, so the body never exceeds the limit: "<div>" alone fits 65536 / 5 = 13107 times,
  // which is 65535 bytes. unit must not be empty.
  auto filled = [&](const QString &prefix, const QString &unit, const QString &suffix = {}) {
    const int room = limit - int(prefix.toUtf8().size() + suffix.toUtf8().size());
    return prefix + unit.repeated(room / int(unit.toUtf8().size())) + suffix;
  };
  struct Hostile {
    QString name, body;
  };
  // The comment entries end in "-->" on purpose. HTML ends those comments early, at "--!>",
  // "<!-->" or "<!--->", so the repeated tags are real nesting, while a scanner waiting for "-->"
  // would take them all for comment text.
  std::vector<Hostile> hostile = {
      {"div nesting", filled("", "<div>")},
      {"formatting nesting", filled("", "<b><i><u><s>x")},
      {"misnested links", filled("", "<a><b>")},
      {"links", filled("", "<a>")},
      {"unknown nesting", filled("", "<marquee>", "text")},
      {"attributes", "<b " + QString("a=1 ").repeated(limit / 4) + ">x"},
      {"tables", filled("", "<table>x")},
      {"tables in cells", filled("", "<table><td>")},
      {"math nesting", filled("", "<math><mi>")},
      {"unclosed attributes", filled("", "<p><b a=")},
      {"noscript div", filled("<noscript>", "<div>")},
      {"noscript formatting", filled("<noscript>", "<i><u>")},
      {"comment --!> div", filled("<!--x--!>", "<div>", "-->")},
      {"comment <!--> fmt", filled("<!-->", "<i><u>", "-->")},
      {"comment <!---> div", filled("<!--->", "<div>", "-->")},
      {"script double escape", filled("<script><!--<script></script>", "<div>")},
      {"marquee scope", filled("", "<div><marquee></div>")},
      {"special walk", filled("", "<span><div></span>")},
      {"select drift", filled("", "<div><select></div></select>")},
      {"svg tables", filled("<svg>", "<table><tr><td>")},
  };
  // In plain HTML these elements mostly hold raw text, but inside svg or math they are ordinary
  // foreign elements, so the tags after them count as tags. Seven names in two wrappers add 14
  // bodies to the 20 above.
  for (const char *raw : {"title", "style", "xmp", "iframe", "noembed", "noframes", "noscript"}) {
    hostile.push_back({QStringLiteral("svg ") + raw, filled(QStringLiteral("<svg><%1>").arg(raw), "<div>")});
    hostile.push_back({QStringLiteral("math ") + raw, filled(QStringLiteral("<math><%1>").arg(raw), "<a>")});
  }
  double worst = 0;
  QString worstName;
  for (const Hostile &h : hostile) {
    // A list of one body run three times makes msPerBody the mean cost of that body alone.
    const Figures f = measure({h.body}, 3, sanitiseAndBuild);
    std::printf("hostile %-22s %7.1f ms per body\n", qPrintable(h.name), f.msPerBody);
    if (f.msPerBody > worst) {
      worst = f.msPerBody;
      worstName = h.name;
    }
  }
  // The target is only printed. The exit code stays 0 however slow the worst body is.
  std::printf("slowest hostile body: %s, %.1f ms (target: under 50 ms)\n", qPrintable(worstName), worst);
  return 0;
}
