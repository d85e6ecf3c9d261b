/*
 * Tests the desktop shortcut button and the helpers behind it: the argument text built from
 * server, database and user, the shortcut's name and target, and the per-user look settings read
 * from an ini file. On Windows a shell link is written and read back through the shell, with the
 * user's desktop folder redirected in the registry for one pass. On other systems a .desktop entry
 * is written, its Exec line is parsed back the way a desktop would parse it, and the desktop
 * folder comes from user-dirs.dirs. Each test checks the messages shown to the user by reading
 * them back from op.asked.
 */
#include "access/DesktopShortcut.h"
#include "access/LookSettings.h"
#include "access/Shell.h"
#include "access/ShellLink.h"
#include "base/Steps.h"

#include "base/AppPaths.h"
#include "base/FilePath.h"
#include "support/Scripted.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#endif

namespace ocnp::access {
namespace {

using ocnp::testing::ScopedEnv;
using ocnp::testing::ScriptedOperator;
using ocnp::testing::TempDir;

class ShortcutTest : public ::testing::Test {
protected:
    // SetUp runs after the members are built, so every ShortcutTest starts with the application
    // folder /opt/ocnp, the name ocnp and an empty temporary HOME.
    void SetUp() override { AppPaths::set("/opt/ocnp", "ocnp"); }
    TempDir home;
    ScopedEnv homeEnv{"HOME", home.str()};
    // With XDG_CONFIG_HOME removed, desktopFolder looks for user-dirs.dirs under HOME/.config,
    // which DesktopFolderFollowsUserDirs relies on.
    ScopedEnv configEnv{"XDG_CONFIG_HOME", std::nullopt};
    ScriptedOperator op;
};

// The boxes go in untrimmed (" a " keeps its blanks), placeholder text is kept word for word, and
// an empty user gives "@usuario=". The text has no password input, so @Password= is always empty.
TEST_F(ShortcutTest, ArgumentsCarryTheBoxesAsTheyStandAndNeverThePassword) {
    EXPECT_EQ(shortcutArguments("SRV01", "EMPRESA", "VENTAS"),
              " ; @server=SRV01; @dbname=EMPRESA; @usuario=VENTAS; @Password=; @ParametroAdicional=; oska@ ; "
              "@UsuarioLogeado = ; @Caja=;");
    EXPECT_EQ(shortcutArguments(" a ", "ingrese el nombre de la base de datos", ""),
              " ; @server= a ; @dbname=ingrese el nombre de la base de datos; @usuario=; @Password=; "
              "@ParametroAdicional=; oska@ ; @UsuarioLogeado = ; @Caja=;");
}

// shortcutName trims blanks, and an all-blank title falls back to the executable name that SetUp
// gave ("ocnp").
TEST_F(ShortcutTest, NameIsTheTitleOrTheExecutable) {
    EXPECT_EQ(shortcutName("  Ordenes de compra "), "Ordenes de compra");
    EXPECT_EQ(shortcutName("   "), "ocnp");
#ifdef _WIN32
    // At a drive root the folder already ends in a separator, so the expected target is
    // "C:\ocnp.exe" with no doubled backslash.
    AppPaths::set("C:\\", "ocnp");
    EXPECT_EQ(shortcutTarget(), "C:\\ocnp.exe");
    AppPaths::set("\\\\srv\\apps\\ocnp", "ocnp");
    EXPECT_EQ(shortcutTarget(), "\\\\srv\\apps\\ocnp\\ocnp.exe");
#else
    EXPECT_EQ(shortcutTarget(), "/opt/ocnp/ocnp");
    // The application folder may be elsewhere; the shortcut still starts the program itself.
    ScopedEnv appDir("OCNP_APP_DIR", "/var/lib/ocnp-datos");
    EXPECT_EQ(shortcutTarget(), "/opt/ocnp/ocnp");
#endif
}

#ifdef _WIN32
// Builds the path from the UTF-8 bytes through u8string, so accented names are not read in the
// system's narrow code page.
std::filesystem::path utf8Path(const std::string& s) {
    return std::filesystem::path(std::u8string(s.begin(), s.end()));
}

// Written through the shell's link object and read back through it.
TEST(ShellLink, WhatIsSavedReadsBack) {
    // The three cases cover arguments with a backslashed server, an accented target and working
    // folder with quoted arguments, and a UNC target whose icon is a separate file at index 1.
    // Each one is saved as enlace1.lnk, enlace2.lnk and so on, and every field is compared after
    // the read.
    TempDir dir;
    const ShellLinkData cases[] = {
        {"C:\\ocnp\\ocnp.exe", shortcutArguments("SRV01\\SQL", "EMPRESA", "VENTAS"), "", "C:\\ocnp\\ocnp.exe",
         0},
        {"C:\\Archivos de programa\\Compañía\\ocnp.exe", " ; @server=\"a b\"; @dbname=Año;", "C:\\Compañía",
         "C:\\Archivos de programa\\Compañía\\ocnp.exe", 2},
        {"\\\\servidor\\programas\\ocnp.exe", "", "\\\\servidor\\programas",
         "\\\\servidor\\programas\\icono.ico", 1},
    };
    int n = 0;
    for (const ShellLinkData& c : cases) {
        const std::string path = dir.file("enlace" + std::to_string(++n) + ".lnk");
        saveShellLink(path, c);
        const ShellLinkData back = readShellLink(path);
        EXPECT_EQ(back.target, c.target);
        EXPECT_EQ(back.arguments, c.arguments);
        EXPECT_EQ(back.workingFolder, c.workingFolder);
        EXPECT_EQ(back.iconPath, c.iconPath);
        EXPECT_EQ(back.iconIndex, c.iconIndex);
    }
    // Reading a link that does not exist raises RaisedError rather than returning empty data.
    EXPECT_THROW(readShellLink(dir.file("no-existe.lnk")), RaisedError);

    // A link saved where a file already is leaves that file as it was.
    const std::string first = dir.file("enlace1.lnk");
    // enlace1.lnk already exists from the first case, so this save must leave the first case's
    // target and arguments in place.
    saveShellLink(first, ShellLinkData{"C:\\otro.exe", "otros", "", "C:\\otro.exe", 0});
    EXPECT_EQ(readShellLink(first).target, cases[0].target);
    EXPECT_EQ(readShellLink(first).arguments, cases[0].arguments);
}

// Points the user's desktop folder, as the shell reports it, at another folder for the life of the
// object (the "User Shell Folders" value the shell reads), and puts the old value back.
class DesktopRedirect {
public:
    // If the key cannot be opened, key_ stays null and ok_ stays false, and the destructor then
    // touches nothing. The old value is read into the fixed buffer, and size goes in and comes out
    // as a byte count.
    explicit DesktopRedirect(const std::string& folder) {
        if (RegCreateKeyExW(HKEY_CURRENT_USER, kKey, 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr, &key_,
                            nullptr) != ERROR_SUCCESS)
            return;
        DWORD type = 0, size = sizeof old_;
        had_ = RegQueryValueExW(key_, L"Desktop", nullptr, &type, reinterpret_cast<BYTE*>(old_), &size) ==
               ERROR_SUCCESS;
        oldType_ = type;
        oldSize_ = size;
        const std::wstring w = wide(folder);
        // The size is in bytes and counts the terminating null, as REG_SZ data needs.
        ok_ = RegSetValueExW(key_, L"Desktop", 0, REG_SZ, reinterpret_cast<const BYTE*>(w.c_str()),
                             static_cast<DWORD>((w.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
    }
    // Puts back the saved type and bytes, or deletes the value when there was none before, so the
    // user's desktop setting outlives the test unchanged.
    ~DesktopRedirect() {
        if (!key_) return;
        if (had_)
            RegSetValueExW(key_, L"Desktop", 0, oldType_, reinterpret_cast<const BYTE*>(old_), oldSize_);
        else
            RegDeleteValueW(key_, L"Desktop");
        RegCloseKey(key_);
    }
    bool ok() const { return ok_; }

    // Converts UTF-8 to the wide form the registry and file names use, through utf8Path.
    static std::wstring wide(const std::string& utf8) { return utf8Path(utf8).wstring(); }

private:
    static constexpr const wchar_t* kKey =
        L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";
    HKEY key_ = nullptr;
    bool had_ = false, ok_ = false;
    DWORD oldType_ = REG_SZ, oldSize_ = 0;
    // Holds the previous value as raw bytes, whose length is in oldSize_.
    wchar_t old_[1024] = {};
};

// The button on the real desktop: a shell link to this executable with the connection's arguments, its
// icon the executable itself, no working folder; a second press leaves it alone and says so. Once on the
// desktop as the prefix has it, once on a desktop folder named with accents, ñ and blanks (a user
// called José Peña).
TEST(ShellLink, TheButtonPutsALinkOnTheDesktopOnce) {
    TempDir named;
    const std::string renamed = pathText(named.path() / filePath("Escritorio de José Peña"));
    // The empty string means the real desktop with no redirect, and renamed means the accented
    // folder under the temporary directory.
    for (const std::string& wanted : {std::string(), renamed}) {
        SCOPED_TRACE(wanted.empty() ? "el escritorio del usuario" : wanted);
        std::optional<DesktopRedirect> redirect;
        if (!wanted.empty()) {
            std::filesystem::create_directories(utf8Path(wanted));
            redirect.emplace(wanted);
            ASSERT_TRUE(redirect->ok());
        }
        ScriptedOperator op;
        // init("") makes AppPaths locate the running test executable, which becomes the shortcut's
        // target.
        ASSERT_TRUE(AppPaths::init(""));
        const std::string desktop = desktopFolder();
        ASSERT_FALSE(desktop.empty());
        // With a redirect, desktopFolder must report exactly the folder written to the registry,
        // which proves the shell's value is read.
        if (!wanted.empty()) {
            ASSERT_EQ(desktop, wanted);
        }
        std::filesystem::create_directories(utf8Path(desktop));
        // The process id keeps runs that happen at the same time from finding each other's link.
        const std::string title = "ocnp prueba " + std::to_string(GetCurrentProcessId());
        const std::string path = desktop + "\\" + title + ".lnk";
        // Removes any leftover from an earlier run, because an existing link would only produce
        // "ya existe".
        std::filesystem::remove(utf8Path(path));

        // The title is passed with blanks, and the link is expected under the trimmed title in
        // path.
        CrearAccesoDirecto("SRV01", "EMPRESA", "VENTAS", "  " + title + " ");
        ASSERT_EQ(op.asked.size(), 1u);
        EXPECT_EQ(op.asked[0].text, "Acceso directo creado correctamente en el escritorio.");
        const ShellLinkData link = readShellLink(path);
        const std::string exe = AppPaths::executablePath();
        EXPECT_EQ(link.target, exe);
        EXPECT_EQ(link.target, AppPaths::inAppDir(AppPaths::exeName() + ".exe"));
        EXPECT_EQ(link.arguments, shortcutArguments("SRV01", "EMPRESA", "VENTAS"));
        EXPECT_EQ(link.workingFolder, "");
        EXPECT_EQ(link.iconPath, exe);
        EXPECT_EQ(link.iconIndex, 0);

        op.asked.clear();
        // Same title with other values: the link is not replaced, and the arguments checked below
        // are still the first call's.
        CrearAccesoDirecto("OTRO", "OTRA", "X", title);
        ASSERT_EQ(op.asked.size(), 1u);
        EXPECT_EQ(op.asked[0].text, "El acceso directo ya existe.");
        EXPECT_EQ(readShellLink(path).arguments, shortcutArguments("SRV01", "EMPRESA", "VENTAS"));
        // Nothing else was left beside it.
        size_t files = 0;
        for (const auto& e : std::filesystem::directory_iterator(utf8Path(desktop)))
            files += e.path().filename().wstring().find(DesktopRedirect::wide(title)) == 0;
        EXPECT_EQ(files, 1u);
        std::filesystem::remove(utf8Path(path));
    }
}
#else

// A missing file reads as an empty string, which the polling loop in the AbrirDocumento test
// treats as "not written yet".
std::string readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Reads the Exec line back as a desktop would: the file-level escapes, then the quoted arguments.
std::vector<std::string> execArguments(const std::string& entry) {
    auto at = entry.find("\nExec=");
    std::string raw = entry.substr(at + 6, entry.find('\n', at + 6) - at - 6);
    std::string line;
    for (size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] == '\\' && i + 1 < raw.size()) {
            char n = raw[++i];
            line += n == 'n' ? '\n' : n == 't' ? '\t' : n == 'r' ? '\r' : n == 's' ? ' ' : n;
        } else {
            line += raw[i];
        }
    }
    // Second pass: unquoted blanks split arguments, quotes toggle quoting, a backslash inside
    // quotes keeps the next character, and %% gives %. For example, a server written as
    // SRV01\\\\SQL in the file becomes SRV01\\SQL after pass one and SRV01\SQL after pass two.
    std::vector<std::string> args;
    std::string cur;
    bool quoted = false, any = false;
    for (size_t i = 0; i < line.size(); ++i) {
        char c = line[i];
        if (quoted && c == '\\' && i + 1 < line.size()) {
            cur += line[++i];
        } else if (c == '"') {
            quoted = !quoted;
            // Setting any on a quote lets an empty quoted argument "" still count as an argument.
            any = true;
        } else if (c == '%' && i + 1 < line.size() && line[i + 1] == '%') {
            cur += '%';
            ++i;
        } else if (c == ' ' && !quoted) {
            if (any) args.push_back(cur);
            cur.clear();
            any = false;
        } else {
            cur += c;
            any = true;
        }
    }
    if (any) args.push_back(cur);
    return args;
}

TEST_F(ShortcutTest, DesktopFolderFollowsUserDirs) {
    // With no user-dirs.dirs file, the desktop is HOME/Desktop.
    EXPECT_EQ(desktopFolder(), home.str() + "/Desktop");
    std::filesystem::create_directories(home.path() / ".config");
    // The comment line and the other XDG entries are skipped, and $HOME is expanded to the
    // temporary home.
    std::ofstream(home.file(".config/user-dirs.dirs")) << "# comment\nXDG_DOCUMENTS_DIR=\"$HOME/Docs\"\n"
                                                       << "XDG_DESKTOP_DIR=\"$HOME/Escritorio\"\n";
    EXPECT_EQ(desktopFolder(), home.str() + "/Escritorio");
    TempDir config;
    // A set XDG_CONFIG_HOME replaces HOME/.config as the place where user-dirs.dirs is read.
    ScopedEnv other{"XDG_CONFIG_HOME", config.str()};
    std::ofstream(config.file("user-dirs.dirs")) << "XDG_DESKTOP_DIR=\"/srv/escritorio\"\n";
    EXPECT_EQ(desktopFolder(), "/srv/escritorio");
}

TEST_F(ShortcutTest, CreatedOnceAndNeverReplaced) {
    // The user holds $, quotes and %, which must survive the Exec escaping and come back as one
    // argument.
    CrearAccesoDirecto("SRV01\\SQL", "EMPRESA", "VENTAS $x \"q\" 50%", "Ordenes");
    const std::string path = home.file("Desktop/Ordenes.desktop");
    ASSERT_EQ(op.asked.size(), 1u);
    EXPECT_EQ(op.asked[0].text, "Acceso directo creado correctamente en el escritorio.");
    EXPECT_EQ(op.asked[0].title, "Acceso Directo");
    const std::string first = readBytes(path);
    EXPECT_NE(first.find("\nName=Ordenes\n"), std::string::npos);
    EXPECT_NE(first.find("\nIcon=/opt/ocnp/ocnp\n"), std::string::npos);
    EXPECT_EQ(execArguments(first),
              (std::vector<std::string>{"/opt/ocnp/ocnp",
                                        shortcutArguments("SRV01\\SQL", "EMPRESA", "VENTAS $x \"q\" 50%")}));
    // The entry must be executable by its owner.
    EXPECT_TRUE((std::filesystem::status(path).permissions() & std::filesystem::perms::owner_exec) !=
                std::filesystem::perms::none);

    op.asked.clear();
    CrearAccesoDirecto("OTRO", "OTRA", "X", "Ordenes");
    ASSERT_EQ(op.asked.size(), 1u);
    EXPECT_EQ(op.asked[0].text, "El acceso directo ya existe.");
    EXPECT_EQ(op.asked[0].style, kInformation);
    // A second press leaves the file byte for byte as the first press wrote it.
    EXPECT_EQ(readBytes(path), first);
}

TEST_F(ShortcutTest, NoDesktopFolderIsReportedAndNothingIsConfirmed) {
    // An empty HOME leaves no desktop folder. Exactly one message comes out, a critical error, and
    // no success message is shown.
    ScopedEnv noHome{"HOME", std::string()};
    CrearAccesoDirecto("SRV01", "EMPRESA", "VENTAS", "Ordenes");
    ASSERT_EQ(op.asked.size(), 1u);
    EXPECT_EQ(op.asked[0].text, "Se ha producido un error: No se encontró la carpeta del escritorio");
    EXPECT_EQ(op.asked[0].style, kCritical);
    EXPECT_EQ(op.asked[0].title, "Error");
}

TEST_F(ShortcutTest, AFailedSaveIsReportedAndNotConfirmed) {
    // A regular file named Desktop makes the save fail. Only the message prefix is checked, since
    // the rest is the system's error text.
    std::ofstream(home.file("Desktop")) << "a file where the folder should be";
    CrearAccesoDirecto("SRV01", "EMPRESA", "VENTAS", "Ordenes");
    ASSERT_EQ(op.asked.size(), 1u);
    EXPECT_EQ(op.asked[0].text.rfind("Se ha producido un error: ", 0), 0u);
    EXPECT_EQ(op.asked[0].style, kCritical);
    EXPECT_EQ(op.asked[0].title, "Error");
}

TEST(AbrirDocumento, QuotesForTheShellButHandsTheOpenerOneArgument) {
    // Text with blanks is wrapped in quotes, while text that is already quoted or has no blanks is
    // left unchanged.
    EXPECT_EQ(documentForShell("C:\\Mis documentos\\a.txt"), "\"C:\\Mis documentos\\a.txt\"");
    EXPECT_EQ(documentForShell("\"a b\""), "\"a b\"");
    EXPECT_EQ(documentForShell("www.oskanet.com.ar"), "www.oskanet.com.ar");

    TempDir dir;
    const std::string out = dir.file("args.txt");
    const std::string opener = dir.file("opener.sh");
    // The opener script writes each argument it receives followed by "|", so the output doc + "|"
    // proves the document arrived as exactly one argument, blanks included.
    std::ofstream(opener) << "#!/bin/sh\nprintf '%s|' \"$@\" > '" << out << "'\n";
    std::filesystem::permissions(opener, std::filesystem::perms::owner_all);
    ScopedEnv env{"OCNP_SHELL_OPEN", opener};
    for (const char* doc : {"/tmp/con blanco.txt", "www.oskanet.com.ar"}) {
        std::filesystem::remove(out);
        AbrirDocumento(doc, true);
        // The opener may run without being waited for, so the file is polled for up to 200 × 10 ms
        // = 2 s.
        for (int i = 0; i < 200 && readBytes(out).empty(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_EQ(readBytes(out), std::string(doc) + "|");
    }
}

#endif

TEST(LookSettings, PerUserAndDatabaseWithDefaults) {
    TempDir dir;
    AppPaths::set(dir.str(), "ocnp");
    // Section names are USER_DB plus the setting name, lines end in CR LF, and " Tahoma " carries
    // blanks that the reader must trim.
    std::ofstream(dir.file("zo000zi.ini")) << "[VENTAS_EMPRESAFont]\r\nFont= Tahoma \r\n"
                                           << "[VENTAS_EMPRESAFontSize]\r\nFontSize=10.5\r\n"
                                           << "[VENTAS_EMPRESAStyles]\r\nStyles=2\r\n"
                                           << "[VENTAS_OTRAStyles]\r\nStyles=7\r\n"
                                           << "[JEFE_EMPRESAStyles]\r\nStyles=abc\r\n";
    struct Case {
        const char* user;
        const char* db;
        // -1 means the stored style is used. Any other value overrides it, as the last case shows
        // with 3 replacing the stored 2.
        int estilo;
        std::string font;
        double size;
        int style;
    };
    // Missing font and size fall back to "Segoe UI" and 9, a missing style gives 4, and user and
    // database match in any case because section names are upper-cased.
    const Case cases[] = {
        {"ventas", "empresa", -1, "Tahoma", 10.5, 2}, {"VENTAS", "OTRA", -1, "Segoe UI", 9, 7},
        {"JEFE", "EMPRESA", -1, "Segoe UI", 9, 0}, // text that is no number reads 0
        {"NADIE", "EMPRESA", -1, "Segoe UI", 9, 4},   {"ventas", "empresa", 3, "Tahoma", 10.5, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.user) + "_" + c.db);
        LookSettings s = readLookSettings(c.user, c.db, c.estilo);
        EXPECT_EQ(s.font, c.font);
        EXPECT_DOUBLE_EQ(s.fontSize, c.size);
        EXPECT_EQ(s.style, c.style);
    }
    // lookSection upper-cases both names and appends the setting name with no separator.
    EXPECT_EQ(lookSection("ventas", "empresa", "Font"), "VENTAS_EMPRESAFont");
    EXPECT_TRUE(paletteFor(7).window == (Rgb{244, 245, 247}));
    // -1 selects the same palette as style 5.
    EXPECT_TRUE(paletteFor(-1).window == paletteFor(5).window);
}

} // namespace
} // namespace ocnp::access
