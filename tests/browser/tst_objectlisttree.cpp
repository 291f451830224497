/*
 * Checks the planning of the object tree from inputs filled in by hand, with neither a server nor
 * a widget. ObjectTreeKinds turns options, server version and edition into an ordered list of kind
 * and image pairs; BuildObjectTreePlan combines kinds and schemas into a root with two levels
 * below it and a path to the selected node. SchemaFirst decides which of the two levels is on top,
 * and several tests build both shapes from one input to see that the same rules hold in each.
 */
#include "browser/objectlisttree.h"
#include "core/kxoption.h"

#include <QtTest>

// The object tree's nodes by order, display mode, options and server.
class tst_objectlisttree : public QObject
{
    Q_OBJECT

private slots:
    void kindsByServer_data();
    void kindsByServer();
    void optionHidesKind();
    void displayModes_data();
    void displayModes();
    void temporaryAndToastSchemas();
    void loginSchemaFirstAndSelected();
    void publicSynonymNode();

private:
    // Switches the kinds on together, so a kind absent from a result was left out by the version,
    // the edition or a flag the test itself cleared. UserFirst is off, which leaves the login
    // schema in its sorted place.
    static TkxOption allKinds()
    {
        TkxOption o;
        o.ShowTable = o.ShowIndex = o.ShowView = o.ShowProc = o.ShowFunc = o.ShowPack = o.ShowType = true;
        o.ShowTrigger = o.ShowSeq = o.ShowSynonym = o.ShowMView = o.ShowConst = o.ShowRule = o.ShowAgrg = true;
        o.UserFirst = false;
        return o;
    }
    // Takes one level only, in its order; the children of the nodes are not visited.
    static QStringList texts(const QList<TObjectTreeNode> &nodes)
    {
        QStringList out;
        for (const auto &n : nodes)
            out << n.Text;
        return out;
    }
};

void tst_objectlisttree::kindsByServer_data()
{
    // The version is the server's numeric form, so 150000 is 15 and 90300 is 9.3. The plain rows
    // step downwards, each losing one kind, while the EDB row keeps PROCEDURE at 9.6 and adds
    // PACKAGE and SYNONYM.
    QTest::addColumn<int>("version");
    QTest::addColumn<bool>("edb");
    QTest::addColumn<QStringList>("kinds");
    QTest::newRow("15") << 150000 << false
                        << QStringList{"TABLE", "INDEX", "VIEW", "PROCEDURE", "FUNCTION", "TYPE", "TRIGGER",
                                       "SEQUENCE", "MATERIALIZED VIEW", "CONSTRAINT", "RULE", "AGGREGATE"};
    QTest::newRow("10: no procedures") << 100000 << false
                                       << QStringList{"TABLE", "INDEX", "VIEW", "FUNCTION", "TYPE", "TRIGGER",
                                                      "SEQUENCE", "MATERIALIZED VIEW", "CONSTRAINT", "RULE",
                                                      "AGGREGATE"};
    QTest::newRow("9.3: no aggregates") << 90300 << false
                                        << QStringList{"TABLE", "INDEX", "VIEW", "FUNCTION", "TYPE", "TRIGGER",
                                                       "SEQUENCE", "MATERIALIZED VIEW", "CONSTRAINT", "RULE"};
    QTest::newRow("9.2: no materialized views")
        << 90200 << false
        << QStringList{"TABLE", "INDEX", "VIEW", "FUNCTION", "TYPE", "TRIGGER", "SEQUENCE", "CONSTRAINT", "RULE"};
    QTest::newRow("EDB 9.6") << 90600 << true
                             << QStringList{"TABLE", "INDEX", "VIEW", "PROCEDURE", "FUNCTION", "PACKAGE", "TYPE",
                                            "TRIGGER", "SEQUENCE", "SYNONYM", "MATERIALIZED VIEW", "CONSTRAINT",
                                            "RULE", "AGGREGATE"};
}

void tst_objectlisttree::kindsByServer()
{
    QFETCH(int, version);
    QFETCH(bool, edb);
    QFETCH(QStringList, kinds);
    QStringList actual;
    for (const auto &k : ObjectTreeKinds(allKinds(), version, edb))
        actual << k.first;
    QCOMPARE(actual, kinds);
}

void tst_objectlisttree::optionHidesKind()
{
    TkxOption o = allKinds();
    o.ShowIndex = false;
    o.ShowAgrg = false;
    // INDEX stood second and AGGREGATE last, so hiding them moves VIEW to place 1 and makes RULE
    // the last. The number paired with a name is its image, which stays with the kind when its
    // place changes.
    const auto kinds = ObjectTreeKinds(o, 150000, false);
    QCOMPARE(kinds.first(), qMakePair(QStringLiteral("TABLE"), 45));
    QCOMPARE(kinds.at(1), qMakePair(QStringLiteral("VIEW"), 47));
    QCOMPARE(kinds.last(), qMakePair(QStringLiteral("RULE"), 127));
}

void tst_objectlisttree::displayModes_data()
{
    QTest::addColumn<int>("disp");
    QTest::addColumn<QString>("login");
    QTest::addColumn<QStringList>("configured");
    QTest::addColumn<QStringList>("shown");
    // Sorted without regard to case: by character code Sales would come before app.
    const QStringList all{"app", "pg_catalog", "public", "Sales"};
    QTest::newRow("all") << 0 << "app" << QStringList() << all;
    QTest::newRow("login only") << 1 << "app" << QStringList() << QStringList{"app"};
    QTest::newRow("login schema missing") << 1 << "gone" << QStringList() << QStringList();
    QTest::newRow("configured, case ignored") << 2 << "app" << QStringList{"SALES", "public"}
                                              << QStringList{"public", "Sales"};
    // An empty configured list falls back to all schemas, unlike a missing login schema, which
    // leaves none.
    QTest::newRow("configured empty shows all") << 2 << "app" << QStringList() << all;
}

void tst_objectlisttree::displayModes()
{
    QFETCH(int, disp);
    QFETCH(QString, login);
    QFETCH(QStringList, configured);
    QFETCH(QStringList, shown);
    TObjectTreeInput in;
    in.Database = QStringLiteral("db");
    // Given out of order, so that the expected lists also prove the sorting.
    in.Schemas = {"public", "Sales", "app", "pg_catalog"};
    in.LoginSchema = login;
    in.Disp = disp;
    in.Configured = configured;
    in.ServerVersion = 150000;
    const TObjectTreePlan schemaFirst = BuildObjectTreePlan(in, allKinds());
    QCOMPARE(schemaFirst.Root.Text, QStringLiteral("db"));
    QCOMPARE(schemaFirst.Root.ImageIndex, 1);
    QCOMPARE(texts(schemaFirst.Root.Children), shown);

    in.SchemaFirst = false;
    const TObjectTreePlan kindFirst = BuildObjectTreePlan(in, allKinds());
    // The same twelve kinds as in the row for version 15. They stay even when no schema is shown,
    // as with the missing login schema, where each of them is left without children.
    QCOMPARE(kindFirst.Root.Children.size(), 12);
    for (const auto &kind : kindFirst.Root.Children)
        QCOMPARE(texts(kind.Children), shown);
    // A selection with an empty path is the root itself, since the path holds child indexes
    // counted from the root.
    QVERIFY(kindFirst.HasSelection);
    QVERIFY(kindFirst.SelectedPath.isEmpty());
}

void tst_objectlisttree::temporaryAndToastSchemas()
{
    TObjectTreeInput in;
    in.Schemas = {"pg_temp", "pg_toast", "pg_toast_temp", "public"};
    in.LoginSchema = QStringLiteral("public");
    in.ServerVersion = 150000;
    const TObjectTreePlan schemaFirst = BuildObjectTreePlan(in, allKinds());
    // A temporary schema offers only tables, and the two toast schemas tables and indexes; the
    // ordinary schema keeps all twelve kinds.
    QCOMPARE(texts(schemaFirst.Root.Children.at(0).Children), QStringList{"TABLE"});
    QCOMPARE(texts(schemaFirst.Root.Children.at(1).Children), (QStringList{"TABLE", "INDEX"}));
    QCOMPARE(texts(schemaFirst.Root.Children.at(2).Children), (QStringList{"TABLE", "INDEX"}));
    QCOMPARE(schemaFirst.Root.Children.at(3).Children.size(), 12);

    in.SchemaFirst = false;
    const TObjectTreePlan kindFirst = BuildObjectTreePlan(in, allKinds());
    // The same rule seen from the other side: pg_temp appears under TABLE alone, the toast schemas
    // under TABLE and INDEX, and from VIEW on only public is left.
    QCOMPARE(texts(kindFirst.Root.Children.at(0).Children),
             (QStringList{"pg_temp", "pg_toast", "pg_toast_temp", "public"}));
    QCOMPARE(texts(kindFirst.Root.Children.at(1).Children), (QStringList{"pg_toast", "pg_toast_temp", "public"}));
    QCOMPARE(texts(kindFirst.Root.Children.at(2).Children), QStringList{"public"});
    // 126 marks the login schema in either shape of the tree; other schemas carry 4.
    QCOMPARE(kindFirst.Root.Children.at(2).Children.at(0).ImageIndex, 126);
}

void tst_objectlisttree::loginSchemaFirstAndSelected()
{
    TObjectTreeInput in;
    in.Schemas = {"b", "a", "Zed", "app"};
    in.LoginSchema = QStringLiteral("Zed");
    in.ServerVersion = 150000;
    TkxOption o = allKinds();
    TObjectTreePlan plan = BuildObjectTreePlan(in, o);
    QCOMPARE(texts(plan.Root.Children), (QStringList{"a", "app", "b", "Zed"}));
    QVERIFY(plan.HasSelection);
    // The path is a list of child indexes from the root down, so the last of four schemas is
    // reached by the single step 3.
    QCOMPARE(plan.SelectedPath, QList<int>{3});
    QVERIFY(plan.Root.Children.at(3).Expanded);
    QCOMPARE(plan.Root.Children.at(3).ImageIndex, 126);
    QCOMPARE(plan.Root.Children.at(0).ImageIndex, 4);
    QCOMPARE(plan.Root.Children.at(0).Children.at(0).ImageIndex, 45);

    // The login schema moves to the front while the rest keep their sorted order, and the selected
    // path follows it from 3 to 0.
    o.UserFirst = true;
    plan = BuildObjectTreePlan(in, o);
    QCOMPARE(texts(plan.Root.Children), (QStringList{"Zed", "a", "app", "b"}));
    QCOMPARE(plan.SelectedPath, QList<int>{0});

    // A login schema that is not shown: nothing selected.
    in.Disp = 2;
    in.Configured = {"a"};
    plan = BuildObjectTreePlan(in, o);
    QVERIFY(!plan.HasSelection);
}

void tst_objectlisttree::publicSynonymNode()
{
    TObjectTreeInput in;
    in.Schemas = {"app"};
    in.LoginSchema = QStringLiteral("app");
    in.ServerVersion = 110000;
    in.AdvancedServer = true;
    in.SchemaFirst = false;
    in.Configured = {"public"}; // whatever the display mode
    const TObjectTreePlan plan = BuildObjectTreePlan(in, allKinds());
    for (const auto &kind : plan.Root.Children) {
        if (kind.Text == QLatin1String("SYNONYM")) {
            // The extra node is written in capitals and belongs to SYNONYM alone. It comes after
            // the schemas and has the image of an ordinary one.
            QCOMPARE(texts(kind.Children), (QStringList{"app", "PUBLIC"}));
            QCOMPARE(kind.Children.last().ImageIndex, 4);
        } else {
            QCOMPARE(texts(kind.Children), QStringList{"app"});
        }
    }
}

QTEST_GUILESS_MAIN(tst_objectlisttree)
#include "tst_objectlisttree.moc"
