// Rewiring of UI-library imports in verified bundles, and which exports serve as which view.
#include "features/apps/bundle_imports.h"
#include "features/apps/bundle_views.h"

#include <QTest>

using namespace hv::apps;

// Qt Test pairs each _data slot with the slot of the same name and runs the latter once per row,
// so a new case normally needs just a new row. The class touches no files or network; both
// functions under test are called directly on values from the tables.
class TestBundleImports : public QObject {
  Q_OBJECT
private slots:
  void rewiring_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("expected");
    // Both texts become byte arrays up to their first NUL, so a row cannot contain a zero byte.
    // The raw string literals keep quotes and backslashes readable.
    auto row = [](const char *name, const char *text, const char *expected) {
      QTest::newRow(name) << QByteArray(text) << QByteArray(expected);
    };
    row("double quotes and a space", R"(import React from "react";)", R"(import React from "/ui/react.js";)");
    // The specifier is written back in one fixed form: one space after "from", then double quotes,
    // whatever the input had. The text before "from" keeps its own spacing, here none around the
    // braces.
    row("single quotes, no space", R"(import{useState}from'react';)", R"(import{useState}from "/ui/react.js";)");
    // All the whitespace between "from" and the quote, here a newline and a tab, shrinks to a
    // single space. The missing semicolon is not added.
    row("newline and tabs before the specifier", "import X from\n\t'react-dom'", R"(import X from "/ui/react-dom.js")");
    // The renderer's client entry maps to the same file as plain react-dom, so /ui/react-dom.js
    // has to export createRoot too.
    row("renderer root entry", R"(import { createRoot } from 'react-dom/client';)",
        R"(import { createRoot } from "/ui/react-dom.js";)");
    row("element factory", R"(import{jsx as e}from"react/jsx-runtime";)", R"(import{jsx as e}from "/ui/jsx-runtime.js";)");
    row("development element factory", R"(import { jsxDEV } from "react/jsx-dev-runtime")",
        R"(import { jsxDEV } from "/ui/jsx-runtime.js")");
    row("re-export", R"(export { useState } from 'react'; export * from "react-dom";)",
        R"(export { useState } from "/ui/react.js"; export * from "/ui/react-dom.js";)");
    // With no whitespace between statements, the scan has to go on right behind each replaced
    // specifier, or the second and third import would be missed.
    row("three in one minified line", R"(import a from"react";import b from'react-dom';import{jsx}from"react/jsx-runtime";)",
        R"(import a from "/ui/react.js";import b from "/ui/react-dom.js";import{jsx}from "/ui/jsx-runtime.js";)");
    // A plain substring search for "react" would hit all three of these: as a prefix, as a suffix
    // and behind a relative path.
    row("other packages stay", R"(import x from "react-router"; import y from 'preact'; import z from "./react";)",
        R"(import x from "react-router"; import y from 'preact'; import z from "./react";)");
    row("specifier must match whole", R"(import x from "react/"; import y from 'reactx'; import z from "@scope/react";)",
        R"(import x from "react/"; import y from 'reactx'; import z from "@scope/react";)");
    // Without the word "from" there is nothing to match, so imports that bind no names pass
    // through.
    row("side-effect import stays", R"(import "react"; import 'react-dom';)", R"(import "react"; import 'react-dom';)");
    row("dynamic import stays", R"(const m = await import("react");)", R"(const m = await import("react");)");
    // The closing quote must be the same character as the opening one. Here the text between the
    // two single quotes is react"; y = ", which is no known specifier.
    row("mismatched quotes stay", R"(import x from 'react"; y = "')", R"(import x from 'react"; y = "')");
    // An identifier character next to "from", including "_" and "$", makes it part of another name
    // and not the keyword.
    row("from inside a longer word stays", R"(const xfrom"react"; const from_"react"; $from'react';)",
        R"(const xfrom"react"; const from_"react"; $from'react';)");
    row("unterminated quote at the end", R"(import x from 'react)", R"(import x from 'react)");
    row("from at the very end", "export default 1; // from", "export default 1; // from");
    // The literal is split before "from" because f is a hex digit and would otherwise be read as
    // part of the \xa9 escape. The quote after that first "from" also opens a false specifier
    // reaching up to the real import, which must still be rewritten.
    row("non-ASCII text around stays byte for byte", "const s = '\xc3\xa9" "from'; import R from 'react'; // \xe2\x9c\x93",
        "const s = '\xc3\xa9" "from'; import R from \"/ui/react.js\"; // \xe2\x9c\x93");
    row("empty", "", "");
  }
  void rewiring() {
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, expected);
    QCOMPARE(rewireUiImports(text), expected);
    // Rewired text is stable: a second pass changes nothing.
    QCOMPARE(rewireUiImports(rewireUiImports(text)), expected);
  }

  void views_data() {
    QTest::addColumn<QStringList>("exports");
    QTest::addColumn<QString>("main");
    QTest::addColumn<QString>("fullScreen");
    QTest::addColumn<QString>("inlinePanel");
    QTest::addColumn<bool>("railEligible");
    auto row = [](const char *name, QStringList exports, const char *main, const char *full, const char *inl, bool rail) {
      QTest::newRow(name) << exports << QString::fromLatin1(main) << QString::fromLatin1(full) << QString::fromLatin1(inl) << rail;
    };
    // The main view is chosen by name and not by position: "default" wins though it is listed
    // last, and in the next row Browser wins over an App listed before it.
    row("default first", {"App", "Browser", "default"}, "default", "", "", false);
    row("Browser before App", {"App", "Browser"}, "Browser", "", "", false);
    row("App last", {"App", "helper"}, "App", "", "", false);
    row("no main view", {"helper", "InlinePanelContent"}, "", "", "InlinePanelContent", false);
    // FullScreenContent wins over FullChatPanel when both are exported, and it alone sets the rail
    // flag, as the next row shows with the older name by itself.
    row("full screen makes rail eligible", {"default", "FullScreenContent", "FullChatPanel"}, "default", "FullScreenContent", "", true);
    row("older full-screen name alone", {"FullChatPanel", "default"}, "default", "FullChatPanel", "", false);
    row("names are exact", {"app", "Default", "fullScreenContent"}, "", "", "", false);
  }
  void views() {
    QFETCH(QStringList, exports);
    QFETCH(QString, main);
    QFETCH(QString, fullScreen);
    QFETCH(QString, inlinePanel);
    QFETCH(bool, railEligible);
    const BundleViews v = pickBundleViews(exports);
    // An empty string stands for "no such view". QString compares null and empty as equal, so
    // either one from pickBundleViews passes.
    QCOMPARE(v.mainView, main);
    QCOMPARE(v.fullScreenView, fullScreen);
    QCOMPARE(v.inlinePanelView, inlinePanel);
    QCOMPARE(v.fullScreenMakesRailEligible, railEligible);
  }
};

QTEST_GUILESS_MAIN(TestBundleImports)
#include "test_bundle_imports.moc"
