// The rules a test file keeps so that its folder's batches (kx_test_batches)
// compile it as the build without batches does. Configure runs this over a
// folder's test files and stops on the first report.
//   kxtestrules <file>...   prints "<file>:<line>: <rule>" for each break
//
// Batched, a file is compiled inside a namespace of its own within an
// unnamed one, unless it specialises a template from outside
// (Q_DECLARE_METATYPE, template <>), in which case it is compiled at the top
// level of its batch, before the files that follow it. So:
// - a specialisation stands at column 0, outside any namespace of the file's
//   own (an indented one is taken for an ordinary line and ends up inside
//   the file's namespace);
// - a file compiled at the top level has no file-level using-directive (it
//   would reach the later files of the batch);
// - a file compiled inside its namespace opens no named namespace (QTest, a
//   library's: it would open a new one inside the file's);
// - no file-level name has external linkage outside the unnamed namespace
//   (batched it is the file's own, unbatched it meets another file's name at
//   the link), except the test class, which each file names differently.
// The scan knows comments, literals and preprocessor lines; it parses only
// what stands at namespace scope and skips the bodies of classes and
// functions.
#include <cctype>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Token
{
    std::string text;
    int line = 0;
    int column = 0;
    bool literal = false;
};

std::vector<Token> Tokenize(const std::string &s)
{
    std::vector<Token> out;
    size_t i = 0;
    int line = 1;
    size_t lineStart = 0;
    bool lineHasToken = false;
    auto newline = [&](size_t at) {
        ++line;
        lineStart = at + 1;
        lineHasToken = false;
    };
    while (i < s.size()) {
        const char c = s[i];
        if (c == '\n') {
            newline(i);
            ++i;
            continue;
        }
        if (isspace(static_cast<unsigned char>(c))) {
            ++i;
            continue;
        }
        if (c == '#' && !lineHasToken) {
            // A preprocessor line, with its continuations.
            while (i < s.size() && s[i] != '\n') {
                if (s[i] == '\\' && i + 1 < s.size() && s[i + 1] == '\n') {
                    newline(i + 1);
                    i += 2;
                    continue;
                }
                if (s.compare(i, 2, "/*") == 0) {
                    const size_t end = s.find("*/", i + 2);
                    for (size_t k = i; k < std::min(end, s.size()); ++k)
                        if (s[k] == '\n')
                            newline(k);
                    i = end == std::string::npos ? s.size() : end + 2;
                    continue;
                }
                ++i;
            }
            continue;
        }
        if (s.compare(i, 2, "//") == 0) {
            while (i < s.size() && s[i] != '\n')
                ++i;
            continue;
        }
        if (s.compare(i, 2, "/*") == 0) {
            const size_t end = s.find("*/", i + 2);
            const size_t stop = end == std::string::npos ? s.size() : end + 2;
            for (size_t k = i; k < stop; ++k)
                if (s[k] == '\n')
                    newline(k);
            i = stop;
            continue;
        }
        Token t;
        t.line = line;
        t.column = static_cast<int>(i - lineStart);
        lineHasToken = true;
        if (isalpha(static_cast<unsigned char>(c)) || c == '_') {
            size_t j = i;
            while (j < s.size() && (isalnum(static_cast<unsigned char>(s[j])) || s[j] == '_'))
                ++j;
            const std::string word = s.substr(i, j - i);
            const bool prefix = word == "R" || word == "u8R" || word == "LR" || word == "uR" || word == "UR";
            if (prefix && j < s.size() && s[j] == '"') {
                // A raw string: R"delim( ... )delim".
                const size_t open = s.find('(', j);
                const std::string close = ")" + s.substr(j + 1, open - j - 1) + "\"";
                const size_t end = s.find(close, open);
                const size_t stop = end == std::string::npos ? s.size() : end + close.size();
                for (size_t k = i; k < stop; ++k)
                    if (s[k] == '\n')
                        newline(k);
                t.text = "\"\"";
                t.literal = true;
                out.push_back(t);
                i = stop;
                continue;
            }
            if ((word == "u8" || word == "L" || word == "u" || word == "U") && j < s.size()
                && (s[j] == '"' || s[j] == '\'')) {
                i = j; // the literal follows
                lineHasToken = true;
                continue;
            }
            t.text = word;
            out.push_back(t);
            i = j;
            continue;
        }
        if (isdigit(static_cast<unsigned char>(c))) {
            size_t j = i;
            while (j < s.size() && (isalnum(static_cast<unsigned char>(s[j])) || s[j] == '_' || s[j] == '.'
                                    || (s[j] == '\'' && j + 1 < s.size() && isalnum(static_cast<unsigned char>(s[j + 1])))))
                ++j;
            t.text = "0";
            t.literal = true;
            out.push_back(t);
            i = j;
            continue;
        }
        if (c == '"' || c == '\'') {
            size_t j = i + 1;
            while (j < s.size() && s[j] != c && s[j] != '\n')
                j += s[j] == '\\' ? 2 : 1;
            t.text = "\"\"";
            t.literal = true;
            out.push_back(t);
            i = j + 1;
            continue;
        }
        if (s.compare(i, 2, "::") == 0) {
            t.text = "::";
            i += 2;
        } else {
            t.text = std::string(1, c);
            ++i;
        }
        out.push_back(t);
    }
    return out;
}

struct Report
{
    int line;
    std::string rule;
    std::string name; // a class the file's test class may turn out to be
};

class FileScan
{
public:
    explicit FileScan(std::vector<Token> tokens) : t(std::move(tokens)) {}

    void Run()
    {
        // Whether the file is compiled at the top level of its batch: the
        // batches look for a specialisation at column 0.
        for (size_t k = 0; k < t.size(); ++k)
            if (t[k].column == 0 && (t[k].text == "Q_DECLARE_METATYPE" || IsSpecialisation(k)))
                topLevel = true;
        size_t i = 0;
        ParseScope(i, false, 0);
    }

    bool topLevel = false;
    std::vector<Report> reports;
    std::set<std::string> testClasses;
    std::set<std::string> internalClasses;

private:
    std::vector<Token> t;

    bool Is(size_t k, const char *text) const { return k < t.size() && !t[k].literal && t[k].text == text; }
    bool IsSpecialisation(size_t k) const { return Is(k, "template") && Is(k + 1, "<") && Is(k + 2, ">"); }
    static bool IsWord(const Token &x)
    {
        return !x.literal && (isalpha(static_cast<unsigned char>(x.text[0])) || x.text[0] == '_');
    }
    static bool IsMacroName(const std::string &w)
    {
        if (w.size() < 2 || !isupper(static_cast<unsigned char>(w[0])))
            return false;
        for (char c : w)
            if (!(isupper(static_cast<unsigned char>(c)) || isdigit(static_cast<unsigned char>(c)) || c == '_'))
                return false;
        return true;
    }

    // Skips a balanced group that starts at t[i] ("(", "[" or "{").
    void SkipGroup(size_t &i)
    {
        int depth = 0;
        for (; i < t.size(); ++i) {
            const std::string &x = t[i].text;
            if (t[i].literal)
                continue;
            if (x == "(" || x == "[" || x == "{")
                ++depth;
            else if (x == ")" || x == "]" || x == "}") {
                if (--depth == 0) {
                    ++i;
                    return;
                }
            }
        }
    }

    void Add(int line, const std::string &rule, const std::string &name = {})
    {
        reports.push_back({line, rule, name});
    }

    // Declarations until the closing brace of the scope (or the end).
    void ParseScope(size_t &i, bool internal, int depth)
    {
        while (i < t.size()) {
            if (Is(i, "}")) {
                ++i;
                return;
            }
            ParseDeclaration(i, internal, depth);
        }
    }

    void ParseDeclaration(size_t &i, bool internal, int depth)
    {
        const Token &first = t[i];
        if (Is(i, ";")) {
            ++i;
            return;
        }
        if (Is(i, "namespace")) {
            size_t k = i + 1;
            std::string name;
            while (k < t.size() && !Is(k, "{") && !Is(k, "=") && !Is(k, ";"))
                name += t[k++].text;
            if (Is(k, "{")) {
                if (!name.empty() && !topLevel)
                    Add(first.line, "the file opens the named namespace " + name
                                        + ": batched, it would be a new namespace inside the file's own;"
                                          " use the unnamed namespace, and specialise at column 0");
                i = k + 1;
                ParseScope(i, internal || name.empty(), depth + 1);
                return;
            }
            SkipStatement(i);
            return;
        }
        if (Is(i, "using") && Is(i + 1, "namespace")) {
            if (topLevel)
                Add(first.line, "a file-level using-directive in a file compiled at the top level of its batch"
                                " (it specialises a template at column 0) reaches the files after it;"
                                " qualify the names, or put the directive inside the functions");
            SkipStatement(i);
            return;
        }
        if (Is(i, "using") || Is(i, "typedef") || Is(i, "static_assert") || Is(i, "friend")) {
            SkipStatement(i);
            return;
        }
        if (Is(i, "extern") && i + 1 < t.size() && t[i + 1].literal && Is(i + 2, "{")) {
            i += 3;
            ParseScope(i, internal, depth + 1);
            return;
        }
        if (IsSpecialisation(i) || first.text == "Q_DECLARE_METATYPE") {
            if (first.column != 0)
                Add(first.line, "a specialisation (" + std::string(IsSpecialisation(i) ? "template <>" : first.text)
                                    + ") stands at column 0: batched, an indented one is compiled inside"
                                      " the file's own namespace");
            if (first.text == "Q_DECLARE_METATYPE") {
                ++i;
                if (Is(i, "("))
                    SkipGroup(i);
                return;
            }
            // The declaration follows; a specialisation's linkage is its template's.
            internal = true;
        }
        if (IsWord(first) && IsMacroName(first.text) && Is(i + 1, "(")) {
            ++i;
            const bool main = first.text.rfind("QTEST_", 0) == 0 && first.text.find("MAIN") != std::string::npos;
            if (main && i + 2 < t.size())
                testClasses.insert(t[i + 1].text);
            SkipGroup(i);
            return;
        }
        bool isTemplate = false;
        if (Is(i, "template")) {
            isTemplate = true;
            ++i;
            int angle = 0;
            for (; i < t.size(); ++i) {
                if (Is(i, "<"))
                    ++angle;
                else if (Is(i, ">") && --angle == 0) {
                    ++i;
                    break;
                }
            }
        }
        // A declaration: its words up to a body, an initialiser or the end.
        bool isStatic = false, isConst = false, isConstexpr = false, isExtern = false;
        bool sawParen = false, sawAssign = false;
        std::string classKey, className, name, lastWord;
        int line = first.line;
        while (i < t.size()) {
            const Token &x = t[i];
            if (Is(i, ";")) {
                ++i;
                break;
            }
            if (Is(i, "(")) {
                if (!sawParen && !sawAssign)
                    name = lastWord;
                sawParen = true;
                SkipGroup(i);
                continue;
            }
            if (Is(i, "[")) {
                SkipGroup(i);
                continue;
            }
            if (Is(i, "=")) {
                if (!sawParen && !sawAssign)
                    name = lastWord;
                sawAssign = true;
                ++i;
                continue;
            }
            if (Is(i, "{")) {
                if (!classKey.empty() && !sawParen && !sawAssign) {
                    // A class body; a variable may follow it.
                    name = className;
                    SkipGroup(i);
                    if (internal)
                        internalClasses.insert(name);
                    else if (classKey != "enum")
                        Add(line, "the class " + name + " has external linkage", name);
                    else
                        Add(line, "the enumeration " + name + " has external linkage");
                    classKey.clear();
                    if (Is(i, ";")) {
                        ++i;
                        return;
                    }
                    name.clear();
                    lastWord.clear();
                    continue;
                }
                if (sawParen && !sawAssign) {
                    // A function body (a constructor's initialisers have
                    // been read as words and groups).
                    SkipGroup(i);
                    CheckFunction(line, name, internal, isStatic);
                    return;
                }
                SkipGroup(i);
                continue;
            }
            if (Is(i, ":") && sawParen && !sawAssign) {
                // A constructor's initialisers: name(...) or name{...}, up to the body.
                ++i;
                while (i < t.size()) {
                    while (i < t.size() && !Is(i, "(") && !Is(i, "{"))
                        ++i;
                    SkipGroup(i);
                    if (Is(i, ",")) {
                        ++i;
                        continue;
                    }
                    break;
                }
                continue;
            }
            if (!x.literal) {
                if (x.text == "static")
                    isStatic = true;
                else if (x.text == "const" && !sawAssign)
                    isConst = true;
                else if (x.text == "constexpr")
                    isConstexpr = true;
                else if (x.text == "extern")
                    isExtern = true;
                else if ((x.text == "*" || x.text == "&") && !sawAssign)
                    isConst = false; // a pointer is const only if const follows its star
                else if ((x.text == "class" || x.text == "struct" || x.text == "union" || x.text == "enum")
                         && classKey.empty() && !sawParen && !sawAssign && lastWord.empty())
                    classKey = x.text;
                else if (!classKey.empty() && className.empty() && IsWord(x) && x.text != "class")
                    className = x.text;
                if (IsWord(x) && !sawAssign && !sawParen) {
                    if (x.text == "operator" && i + 1 < t.size()) {
                        lastWord = "operator" + t[i + 1].text;
                        i += 2;
                        continue;
                    }
                    lastWord = x.text;
                    if (i > 0 && Is(i - 1, "::") && i >= 2)
                        lastWord = t[i - 2].text + "::" + x.text;
                }
            }
            ++i;
        }
        if (!classKey.empty() || internal || isStatic || isExtern)
            return; // a forward declaration, or nothing of outside linkage
        if (sawParen && !sawAssign)
            return; // a function's declaration
        if ((isConst || isConstexpr) && !isTemplate)
            return;
        if (!name.empty() || !lastWord.empty())
            Add(line, "the variable " + (name.empty() ? lastWord : name) + " has external linkage");
    }

    void CheckFunction(int line, const std::string &name, bool internal, bool isStatic)
    {
        if (internal || isStatic)
            return;
        const size_t scope = name.rfind("::");
        if (scope != std::string::npos) {
            // A member defined outside its class: the class decides.
            pendingMembers.push_back({line, name.substr(0, scope), name});
            return;
        }
        Add(line, "the function " + name + " has external linkage");
    }

public:
    struct Member
    {
        int line;
        std::string owner, name;
    };
    std::vector<Member> pendingMembers;

    // Reports for members whose class is neither the test class nor one of
    // the file's internal classes, and drops the report of the test class.
    void Finish()
    {
        std::vector<Report> kept;
        for (const Report &r : reports)
            if (r.name.empty() || !testClasses.count(r.name))
                kept.push_back(r);
        for (const Member &m : pendingMembers)
            if (!testClasses.count(m.owner) && !internalClasses.count(m.owner))
                kept.push_back({m.line, "the member " + m.name + " is defined outside the unnamed namespace", {}});
        reports = kept;
    }

private:
    // Up to and past the next ";", or up to the "}" that closes the scope.
    void SkipStatement(size_t &i)
    {
        while (i < t.size() && !Is(i, ";") && !Is(i, "}")) {
            if (Is(i, "(") || Is(i, "{") || Is(i, "["))
                SkipGroup(i);
            else
                ++i;
        }
        if (Is(i, ";"))
            ++i;
    }
};

} // namespace

int main(int argc, char **argv)
{
    std::map<std::string, std::string> testClassFile;
    for (int a = 1; a < argc; ++a) {
        std::ifstream in(argv[a], std::ios::binary);
        if (!in) {
            std::printf("%s:0: cannot be read\n", argv[a]);
            continue;
        }
        std::stringstream buffer;
        buffer << in.rdbuf();
        FileScan scan(Tokenize(buffer.str()));
        scan.Run();
        scan.Finish();
        for (const Report &r : scan.reports)
            std::printf("%s:%d: %s\n", argv[a], r.line, r.rule.c_str());
        for (const std::string &c : scan.testClasses) {
            auto [at, fresh] = testClassFile.emplace(c, argv[a]);
            if (!fresh)
                std::printf("%s:0: the test class %s is also the test class of %s (one program links both)\n",
                            argv[a], c.c_str(), at->second.c_str());
        }
    }
    return 0;
}
