// The icon of each SAS emoji: every name of the Matrix SAS table gets the icon of the product's
// table, names without an entry (and unknown ones) the default key icon; the lookup ignores
// case, spaces and anything outside a-z.
#include "features/security/sas_icons.h"

#include <QtTest>

using namespace hv::security;

// Checks the mapping from SAS emoji names to icons in three steps: the full name table, the
// normalised lookup key, and the icon files on disk. sasIconKey reduces a name to its letters a-z
// in lower case, and sasIconFor gives the icon for it or the default "key-square". The file check
// takes its folder from an environment variable, so the test has to be started with that set. No
// application object is created.
class SasIconsTest : public QObject {
  Q_OBJECT
private slots:
  void everyTableName_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("icon");
    // The 64 names of the Matrix SAS emoji table, in index order, with their icon.
    const char *const rows[64][2] = {
        {"Dog", "dog"},           {"Cat", "cat"},         {"Lion", "crown"},          {"Horse", "rocket"},
        {"Unicorn", "sparkles"},  {"Pig", "cake"},        {"Elephant", "mountain"},   {"Rabbit", "bug"},
        {"Panda", "bot"},         {"Rooster", "bird"},    {"Penguin", "snowflake"},   {"Turtle", "shield"},
        {"Fish", "fish"},         {"Octopus", "puzzle"},  {"Butterfly", "flower"},    {"Flower", "flower"},
        {"Tree", "tree-pine"},    {"Cactus", "leaf"},     {"Mushroom", "cherry"},     {"Globe", "globe"},
        {"Moon", "moon"},         {"Cloud", "cloud"},     {"Fire", "flame"},          {"Banana", "apple"},
        {"Apple", "apple"},       {"Strawberry", "cherry"}, {"Corn", "apple"},        {"Pizza", "cookie"},
        {"Cake", "cake"},         {"Heart", "heart"},     {"Smiley", "heart"},        {"Robot", "bot"},
        {"Hat", "key-square"},    {"Glasses", "eye"},     {"Spanner", "key-square"},  {"Santa", "gift"},
        {"Thumbs Up", "thumbs-up"}, {"Umbrella", "umbrella"}, {"Hourglass", "hourglass"}, {"Clock", "clock"},
        {"Gift", "gift"},         {"Light Bulb", "lightbulb"}, {"Book", "bookmark"},  {"Pencil", "pencil"},
        {"Paperclip", "paperclip"}, {"Scissors", "x"},    {"Lock", "lock"},           {"Key", "key"},
        {"Hammer", "drum"},       {"Telephone", "key-square"}, {"Flag", "flag"},      {"Train", "plane"},
        {"Bicycle", "compass"},   {"Aeroplane", "key-square"}, {"Rocket", "rocket"},  {"Trophy", "trophy"},
        {"Ball", "globe"},        {"Guitar", "guitar"},   {"Trumpet", "music"},       {"Bell", "music"},
        {"Anchor", "target"},     {"Headphones", "music"}, {"Folder", "bookmark"},    {"Pin", "paperclip"},
    };
    // The name also serves as the row's tag, so a failure says which emoji is wrong. The array is
    // declared with 64 pairs: one more does not compile, but a removed pair would leave null
    // pointers for this loop, so the bound has to change with the list.
    for (const auto &r : rows)
      QTest::newRow(r[0]) << QString::fromLatin1(r[0]) << QString::fromLatin1(r[1]);
  }
  void everyTableName() {
    QFETCH(QString, name);
    QFETCH(QString, icon);
    QCOMPARE(sasIconFor(name), icon);
  }

  void lookupKey_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("icon");
    QTest::newRow("two words") << "Light Bulb" << "lightbulb" << "lightbulb";
    QTest::newRow("upper case") << "THUMBS UP" << "thumbsup" << "thumbs-up";
    // The hyphen, the space and the digit go, leaving "airplane" with the icon "plane". The
    // table's own spelling "Aeroplane" is another key and gets the default icon.
    QTest::newRow("punctuation and digits") << "air-plane 2" << "airplane" << "plane";
    // The accented letter is dropped, not turned into a plain c; otherwise the key would be "cat"
    // and the cat icon would come back.
    QTest::newRow("letters outside a-z") << "Ćat" << "at" << "key-square";
    QTest::newRow("empty") << "" << "" << "key-square";
    QTest::newRow("unknown") << "Zeppelin" << "zeppelin" << "key-square";
  }
  void lookupKey() {
    QFETCH(QString, name);
    QFETCH(QString, key);
    QFETCH(QString, icon);
    // The key is compared before the icon, so a failure shows whether the normalising or the table
    // behind it went wrong.
    QCOMPARE(sasIconKey(name), key);
    QCOMPARE(sasIconFor(name), icon);
  }

  // Every icon the table names ships with the program.
  void iconsExist() {
    // With the variable unset the path would begin at /resources, and the check would most likely
    // stop at the first name.
    const QString dir = qEnvironmentVariable("HALVION_SOURCE_DIR") + QStringLiteral("/resources/icons/lucide/");
    // Names are listed instead of icons, so a changed mapping is followed to its new file. Table
    // names missing here, such as Banana or Bell, share their icon with a listed one.
    const QStringList names = {"Dog", "Cat", "Lion", "Horse", "Unicorn", "Pig", "Elephant", "Rabbit", "Panda",
                               "Rooster", "Penguin", "Turtle", "Fish", "Octopus", "Butterfly", "Tree", "Cactus",
                               "Mushroom", "Globe", "Moon", "Cloud", "Fire", "Apple", "Pizza", "Cake", "Heart",
                               "Robot", "Hat", "Glasses", "Santa", "Thumbs Up", "Umbrella", "Hourglass", "Clock",
                               "Gift", "Light Bulb", "Book", "Pencil", "Paperclip", "Scissors", "Lock", "Key",
                               "Hammer", "Flag", "Train", "Bicycle", "Rocket", "Trophy", "Guitar", "Trumpet",
                               "Anchor", "Pin", "Star", "Sun", "Car", "Taxi", "Bus", "Camera", "Skull", "Diamond",
                               "Spade", "Check", "Wine"};
    // QVERIFY2 leaves the test at the first missing file and prints the emoji's name, so further
    // missing files show up after that one is added.
    for (const QString &n : names)
      QVERIFY2(QFile::exists(dir + sasIconFor(n) + QStringLiteral(".svg")), qPrintable(n));
  }
};

QTEST_APPLESS_MAIN(SasIconsTest)
#include "test_sas_icons.moc"
