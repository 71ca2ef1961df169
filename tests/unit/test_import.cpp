// Import and module objects where scripts cannot look: which paths import
// asks the file system about (never for built-in modules, sys.path in
// order, file before folder rules), the module record's layout against the
// compiled unit's context, and module attribute rules.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "py/emitglue.h"
#include "py/gc.h"
#include "py/import_stat.h"
#include "py/lexer.h"
#include "py/nlr.h"
#include "py/objdict.h"
#include "py/objmodule.h"
#include "py/parse.h"
#include "py/print.h"
#include "py/pystack.h"
#include "py/qstr.h"
#include "py/runtime.h"
#include "py/stackctrl.h"
#include "py/state.h"
#include "vm_fixture.h"

namespace {

using vm_fixture::g_out;
std::vector<std::string> g_asked; // every path import asked about, in order

} // namespace

// Replaces the default answer: the host's files, with every question kept.
kr_import_stat_t kr_vfs_import_stat(const char *path) {
    g_asked.push_back(path);
    struct stat st;
    if (stat(path[0] == '\0' ? "." : path, &st) != 0) {
        return KR_IMPORT_STAT_NO_EXIST;
    }
    return S_ISDIR(st.st_mode) ? KR_IMPORT_STAT_DIR : KR_IMPORT_STAT_FILE;
}

namespace {

static_assert(sizeof(kr_obj_module_t) == sizeof(kr_module_context_t::module));
static_assert(offsetof(kr_obj_module_t, globals) == offsetof(decltype(kr_module_context_t::module), globals));

constexpr size_t HEAP = 1024 * 1024;
alignas(16) byte heap_area[HEAP];
alignas(16) byte pystack_area[32 * 1024];

class ImportTest : public ::testing::Test {
  protected:
    std::string root;

    void SetUp() override {
        vm_fixture::start(heap_area, HEAP, pystack_area, sizeof(pystack_area));
        char tmpl[] = "/tmp/varnisk_import_XXXXXX";
        root = mkdtemp(tmpl);
        g_asked.clear();
    }
    void TearDown() override {
        std::string cmd = "rm -rf '" + root + "'";
        EXPECT_EQ(system(cmd.c_str()), 0);
        vm_fixture::stop();
    }

    void write(const std::string &rel, const std::string &text) {
        std::string path = root + "/" + rel;
        for (size_t i = root.size() + 1; i < path.size(); ++i) {
            if (path[i] == '/') {
                mkdir(path.substr(0, i).c_str(), 0700);
            }
        }
        if (!text.empty() || rel.back() != '/') {
            FILE *f = fopen(path.c_str(), "w");
            fputs(text.c_str(), f);
            fclose(f);
        }
    }

    // Runs [src] as __main__; returns what it printed, followed by
    // "EXC <exception>" when it raised.
    static std::string run(const std::string &src) {
        return vm_fixture::capture([&] {
            kr_lexer_t *lex = kr_lexer_new_from_str_len(qstr_from_str("t.py"), src.data(), src.size(), 0);
            kr_obj_dict_t *main = &kr_state_ctx.vm.dict_main;
            kr_parse_compile_execute(lex, KR_PARSE_FILE_INPUT, main, main);
        });
    }

    std::string with_path(const std::string &entries, const std::string &src) {
        return run("import sys\nsys.path = [" + entries + "]\n" + src);
    }
};

TEST_F(ImportTest, BuiltinModulesNeverTouchTheFileSystem) {
    write("sys.py", "print('file sys')\n");
    write("gc/__init__.py", "print('file gc')\n");
    EXPECT_EQ(with_path("'" + root + "'", "import sys, gc, korvane, usys, builtins\nprint(gc.__name__)\n"), "gc\n");
    EXPECT_TRUE(g_asked.empty());
}

TEST_F(ImportTest, SysPathIsSearchedInOrderFileBeforeNothing) {
    std::string src = "try:\n    import nothere\nexcept ImportError as e:\n    print('ImportError', e)\n";
    EXPECT_EQ(with_path("'', '/lib'", src), "ImportError no module named 'nothere'\n");
    std::vector<std::string> want = {"nothere",      "nothere.py",      "nothere.krv",
                                     "/lib/nothere", "/lib/nothere.py", "/lib/nothere.krv"};
    EXPECT_EQ(g_asked, want);
}

TEST_F(ImportTest, FolderAndFileRules) {
    struct Case {
        std::vector<std::string> files;
        const char *expect;
    } cases[] = {
        // A folder with an initialiser wins over a file of the same name.
        {{"m/__init__.py|print('package init')", "m.py|print('file')"}, "package init\n"},
        // A folder without one gives way to the file.
        {{"m/other.py|", "m.py|print('file')"}, "file\n"},
        // With no file either, the folder is a package without initialiser.
        {{"m/other.py|print('other')"}, "ok\n"},
        // Only a file counts for NAME.py: a folder called m.py does not.
        {{"m.py/x.py|"}, "EXC ImportError: no module named 'm'\n"},
    };
    for (const Case &c : cases) {
        ASSERT_EQ(system(("rm -rf '" + root + "'/*").c_str()), 0);
        for (const std::string &f : c.files) {
            size_t bar = f.find('|');
            write(f.substr(0, bar), f.substr(bar + 1) + "\n");
        }
        kr_init();
        std::string src = "import m\nif not hasattr(m, '__file__'): print('ok')\n";
        EXPECT_EQ(with_path("'" + root + "'", src), c.expect) << c.files[0];
    }
}

TEST_F(ImportTest, PackageGetsPathAndChildrenAreBoundOnIt) {
    write("p/__init__.py", "");
    write("p/c.py", "X = 5\n");
    std::string src = "import p.c\nprint(p.__path__.endswith('/p'), p.c.X, p.c.__name__)\n";
    EXPECT_EQ(with_path("'" + root + "'", src), "True 5 p.c\n");
}

TEST_F(ImportTest, ModuleAttributeRules) {
    const char *src = "import sys, gc\n"
                      "try:\n    sys.path = 5\nexcept TypeError:\n    print('path must be a list')\n"
                      "try:\n    del sys.path\nexcept AttributeError:\n    print('no delete')\n"
                      "try:\n    gc.collect = 1\nexcept AttributeError:\n    print('fixed')\n"
                      "print(sys.__dict__ is sys.__dict__, '__name__' in gc.__dict__)\n";
    EXPECT_EQ(run(src), "path must be a list\nno delete\nfixed\nTrue True\n");
}

TEST_F(ImportTest, NewModuleIsRegisteredOnceAndPrintsItsName) {
    kr_obj_t a = kr_obj_new_module(qstr_from_str("made"));
    EXPECT_EQ(kr_obj_new_module(qstr_from_str("made")), a);
    std::string printed;
    kr_print_t p = {&printed, [](void *d, const char *s, size_t n) { static_cast<std::string *>(d)->append(s, n); }};
    kr_obj_print_helper(&p, a, PRINT_REPR);
    EXPECT_EQ(printed, "<module 'made'>");
    kr_store_attr(a, KR_QSTR___name__, KR_OBJ_NULL);
    printed.clear();
    kr_obj_print_helper(&p, a, PRINT_REPR);
    EXPECT_EQ(printed, "<module ''>");
}

} // namespace
