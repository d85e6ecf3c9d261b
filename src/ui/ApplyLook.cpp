/*
 * Gives a window and its controls the suite's look: font, palette colours and, for flat controls,
 * style sheets. controlKind names each widget's kind by its Qt class; visit walks the children,
 * sets the font on any widget with a kind, the colours by kind, and goes down only into containers
 * and widgets without a kind. applyLook paints the window itself first, and AplicarEstilo reads
 * the settings for a style from the database before calling it, falling back to defaults when the
 * read fails.
 */
#include "ui/ApplyLook.h"

#include "base/Steps.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTextEdit>
#include <QTreeView>

namespace ocnp::ui {

namespace {

QColor qcolor(const access::Rgb& c) {
    return QColor(c.r, c.g, c.b);
}

// Colours in the rgb(r, g, b) form the style sheets below take.
QString css(const access::Rgb& c) {
    return QStringLiteral("rgb(%1, %2, %3)").arg(c.r).arg(c.g).arg(c.b);
}

// Both the Active and the Inactive groups are set, so the colours stay when the window loses
// focus; the Disabled group keeps what it had.
void setColours(QWidget& w, std::initializer_list<std::pair<QPalette::ColorRole, QColor>> roles) {
    QPalette pal = w.palette();
    for (const auto& [role, colour] : roles) {
        pal.setColor(QPalette::Active, role, colour);
        pal.setColor(QPalette::Inactive, role, colour);
    }
    w.setPalette(pal);
}

// Widgets without a kind keep their font; their children are still visited.
bool takesFont(const QString& kind) {
    return !kind.isEmpty();
}

void applyFont(QWidget& w, const access::LookSettings& s) {
    QFont f = w.font();
    // Symbol fonts and titles keep theirs.
    if (f.family().compare(QLatin1String("Marlett"), Qt::CaseInsensitive) == 0) return;
    // Fonts above 12 points count as titles and keep family and size.
    if (f.pointSizeF() > 12) return;
    if (!s.font.empty()) f.setFamily(QString::fromStdString(s.font));
    // A size of 0 or less keeps the widget's own size; an empty family keeps its family.
    if (s.fontSize > 0) f.setPointSizeF(s.fontSize);
    w.setFont(f);
}

void applyColours(QWidget& w, const QString& kind, bool flat, const access::StylePalette& p) {
    using R = QPalette::ColorRole;
    // A style sheet of an earlier pass would keep its colours over the new palette.
    if (!kind.isEmpty() && !w.styleSheet().isEmpty()) w.setStyleSheet(QString());
    if (kind == QLatin1String("Label")) {
        setColours(w, {{R::WindowText, qcolor(p.text)}});
        // Labels draw no background, so the colour of whatever holds them shows through.
        w.setAutoFillBackground(false);
    } else if (kind == QLatin1String("Frame")) {
        setColours(w, {{R::Window, qcolor(p.window)}, {R::WindowText, qcolor(p.frameCaption)}});
    } else if (kind == QLatin1String("TextBox")) {
        setColours(w, {{R::Base, qcolor(p.input)}, {R::Text, qcolor(p.text)}});
        if (flat) {
            // A line edit gets its border from a style sheet; the multi-line edits, which are
            // frames, get a one-pixel box instead.
            if (auto* edit = qobject_cast<QLineEdit*>(&w))
                edit->setStyleSheet(
                    QStringLiteral("QLineEdit { border: 1px solid %1; padding: 1px 2px; background: %2; }")
                        .arg(css(p.gridHeaderLines), css(p.input)));
            else if (auto* frame = qobject_cast<QFrame*>(&w)) {
                frame->setFrameShape(QFrame::Box);
                frame->setLineWidth(1);
            }
        }
    } else if (kind == QLatin1String("ComboBox")) {
        setColours(w, {{R::Base, qcolor(p.input)},
                       {R::Text, qcolor(p.text)},
                       {R::Button, qcolor(p.input)},
                       {R::ButtonText, qcolor(p.text)}});
        if (flat) {
            // The static casts hold because controlKind gives each kind only for the class it
            // tests.
            auto& combo = static_cast<QComboBox&>(w);
            combo.setStyleSheet(QStringLiteral("QComboBox { border: 1px solid %1; padding: 1px 18px 1px 3px; "
                                               "background: %2; color: %3; }")
                                    .arg(css(p.gridHeaderLines), css(p.input), css(p.text)));
        }
    } else if (kind == QLatin1String("ListBox") || kind == QLatin1String("ListView")) {
        setColours(w, {{R::Base, qcolor(p.input)}, {R::Text, qcolor(p.text)}});
    } else if (kind == QLatin1String("CheckBox") || kind == QLatin1String("OptionButton")) {
        setColours(w, {{R::Window, qcolor(p.window)}, {R::WindowText, qcolor(p.text)}});
        // Check and option buttons fill their background so the window colour covers their whole
        // rectangle.
        w.setAutoFillBackground(true);
    } else if (kind == QLatin1String("CommandButton")) {
        setColours(w, {{R::ButtonText, qcolor(p.buttonText)}});
        if (flat) {
            auto& button = static_cast<QPushButton&>(w);
            // The pressed state uses the border colour (%3) as its background.
            setColours(w, {{R::Button, qcolor(p.button)}});
            button.setFlat(true);
            button.setStyleSheet(
                QStringLiteral("QPushButton { background: %1; color: %2; border: 1px solid %3; "
                               "padding: 4px 12px; }"
                               "QPushButton:hover { border-color: %4; }"
                               "QPushButton:pressed { background: %3; }")
                    .arg(css(p.button), css(p.buttonText), css(p.gridHeaderLines), css(p.frameCaption)));
        }
    } else if (kind == QLatin1String("SSTab")) {
        auto& tabs = static_cast<QTabWidget&>(w);
        // The tab bar is a widget of its own with its own palette, so it is coloured apart from
        // the tab widget.
        setColours(*tabs.tabBar(), {{R::Window, qcolor(p.header)},
                                    {R::Button, qcolor(p.header)},
                                    {R::WindowText, qcolor(p.text)},
                                    {R::ButtonText, qcolor(p.text)}});
        setColours(w, {{R::Window, qcolor(p.header)}, {R::WindowText, qcolor(p.text)}});
    } else if (kind == QLatin1String("MSFlexGrid")) {
        auto& table = static_cast<QTableView&>(w);
        setColours(w, {{R::Base, qcolor(p.input)}, {R::Text, qcolor(p.text)}});
        // Both headers take palette colours and a section style sheet, with lines on the right and
        // bottom edges only.
        for (QHeaderView* header : {table.horizontalHeader(), table.verticalHeader()}) {
            setColours(*header, {{R::Button, qcolor(p.header)},
                                 {R::ButtonText, qcolor(p.text)},
                                 {R::Window, qcolor(p.header)},
                                 {R::WindowText, qcolor(p.text)}});
            header->setStyleSheet(QStringLiteral("QHeaderView::section { background: %1; color: %2; "
                                                 "border: 0px; border-right: 1px solid %3; "
                                                 "border-bottom: 1px solid %3; padding: 2px; }")
                                      .arg(css(p.header), css(p.text), css(p.gridHeaderLines)));
        }
        // The grid colour is set whether or not the look is flat.
        table.setStyleSheet(QStringLiteral("QTableView { gridline-color: %1; }").arg(css(p.gridLines)));
    }
}

// Kinds whose insides are controls of their own (the frame's and the tab's pages).
bool holdsControls(const QString& kind) {
    // An empty kind is included so that unnamed holders, such as a tab widget's pages, still have
    // their controls reached; grids, lists and edits are not entered.
    return kind.isEmpty() || kind == QLatin1String("Frame") || kind == QLatin1String("SSTab");
}

void visit(QWidget& parent, bool flat, const access::LookSettings& s, const access::StylePalette& p) {
    for (QObject* child : parent.children()) {
        auto* w = qobject_cast<QWidget*>(child);
        // Child windows such as dialogs are left for their own pass.
        if (!w || w->isWindow()) continue;
        const QString kind = controlKind(*w);
        if (takesFont(kind)) applyFont(*w, s);
        applyColours(*w, kind, flat, p);
        if (holdsControls(kind)) visit(*w, flat, s, p);
    }
}

} // namespace

QString controlKind(const QWidget& w) {
    if (qobject_cast<const QPushButton*>(&w)) return QStringLiteral("CommandButton");
    if (qobject_cast<const QLabel*>(&w)) return QStringLiteral("Label");
    if (qobject_cast<const QLineEdit*>(&w) || qobject_cast<const QTextEdit*>(&w) ||
        qobject_cast<const QPlainTextEdit*>(&w))
        return QStringLiteral("TextBox");
    if (qobject_cast<const QCheckBox*>(&w)) return QStringLiteral("CheckBox");
    if (qobject_cast<const QRadioButton*>(&w)) return QStringLiteral("OptionButton");
    if (qobject_cast<const QComboBox*>(&w)) return QStringLiteral("ComboBox");
    if (qobject_cast<const QTableView*>(&w)) return QStringLiteral("MSFlexGrid");
    if (qobject_cast<const QTreeView*>(&w)) return QStringLiteral("ListView");
    if (qobject_cast<const QListView*>(&w)) return QStringLiteral("ListBox");
    if (qobject_cast<const QTabWidget*>(&w)) return QStringLiteral("SSTab");
    if (qobject_cast<const QGroupBox*>(&w)) return QStringLiteral("Frame");
    // Any other class gets an empty kind.
    return {};
}

void applyLook(QWidget& Ventana, bool Plano, const access::LookSettings& settings) {
    // The palette depends only on the style number in the settings.
    const access::StylePalette p = access::paletteFor(settings.style);
    setColours(Ventana, {{QPalette::Window, qcolor(p.window)}});
    Ventana.setAutoFillBackground(true);
    visit(Ventana, Plano, settings, p);
}

void AplicarEstilo(const data::DB_Dll& db, QWidget& Ventana, bool Plano, int Estilo) {
    access::LookSettings settings;
    catchAll([&] { settings = access::readLookSettings(db, Estilo); },
             [&] {
                 // When the read fails, the default settings are used, with the requested style
                 // kept when it is 0 or more.
                 if (Estilo >= 0) settings.style = Estilo; // the defaults, as a missing file gives
             });
    // Pending events run before the look is applied.
    QCoreApplication::processEvents();
    applyLook(Ventana, Plano, settings);
}

} // namespace ocnp::ui
