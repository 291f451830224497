// The SQL template library: one text file per server version, "%%%" lines
// starting groups, "【 title 】" lines starting templates, every other line a
// body line of the template above it. A body may name another template of
// the file as "<title>"; that template is shown after it.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

class TkxTemplateLibrary
{
public:
    // One entry of the tree: a group or a template, in file order.
    struct Node
    {
        bool group = false;
        QString caption; // the group's caption or the template's title
        int line = 0;    // its line in the file
        // 0: a group, or a template above the first group (a top-level node
        // that shows no text and stays when filtering); 1: a template of a group.
        int level = 0;
    };

    // Reads a file: a byte-order mark selects its encoding, otherwise the
    // ANSI code page. Throws Exception when the file cannot be read.
    static QStringList ReadFile(const QString &fileName);
    // The version names of a folder: the ".tpl" files without extension, sorted.
    static QStringList Versions(const QString &folder);

    void SetLines(const QStringList &lines);
    const QStringList &Lines() const { return m_lines; }
    const QList<Node> &Nodes() const { return m_nodes; }

    // The title of a template line: from the third character up to the first
    // " 】" (empty when there is none).
    static QString TitleOf(const QString &line);
    // The lines a template shows: its own title line and body, then those of
    // every template it names, depth first, each template once. The first
    // template of a title answers for all of that title. Empty for a node of
    // level 0.
    QStringList GetTemplateText(const Node &node) const;
    // The nodes left when filtering by a word (already in upper case): the
    // templates whose text holds it (case-sensitive) and every node of level 0.
    QList<Node> Filtered(const QString &word) const;

private:
    int lineOfTitle(const QString &title) const;
    void collect(int titleLine, QList<int> &collected) const;

    QStringList m_lines;
    QList<Node> m_nodes;
};
