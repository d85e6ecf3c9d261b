/*
 * Builds the access dialog's widgets in code, loads it, and serves as the view of an
 * access::AccessForm, which reads and writes the boxes and the connection list through the
 * AccessFormView overrides at the end. The constructor's order matters: buildControls creates
 * every widget and connection, Form_Load runs the form's llenarlist and applies the look, then
 * loadFromModel writes the model's values over the boxes. A box with a hint never holds it as
 * text: MensajeInicial clears text that is blank or equal to the hint. Conectar saves, connects,
 * registers, saves again and accepts; Cancelar, Esc and the close button all pass through reject,
 * which cancels the model.
 */
#include "ui/FrmAcceso.h"

#include "access/DesktopShortcut.h"
#include "access/Shell.h"
#include "base/AccessDialogModel.h"
#include "base/AsciiText.h"
#include "outside/Utility.h"
#include "ui/ApplyLook.h"
#include "ui/ChosenRow.h"
#include "ui/WindowHelpers.h"

#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <algorithm>

namespace ocnp::ui {

const char* const FrmAcceso::kMakerAddress = "www.oskanet.com.ar";

namespace {

QLabel* makeLabel(const QString& name, const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    return label;
}

// The object name is the key placeholderFor matches, so a box gets a hint only if its name is one
// of those listed there.
QLineEdit* makeBox(const QString& name, const QString& tip, QWidget* parent) {
    auto* box = new QLineEdit(parent);
    box->setObjectName(name);
    box->setToolTip(tip);
    return box;
}

// "Control de Acceso" across the top, large and bold.
QLabel* titleLabel(QWidget* parent) {
    auto* title = makeLabel(QStringLiteral("Label1(2)"), QStringLiteral("Control de Acceso"), parent);
    QFont titleFont = title->font();
    titleFont.setPointSize(16);
    titleFont.setBold(true);
    title->setFont(titleFont);
    return title;
}

// The sunken rule under the title.
QFrame* titleRule(QWidget* parent) {
    auto* line1 = new QFrame(parent);
    line1->setObjectName(QStringLiteral("Line1"));
    line1->setFrameShape(QFrame::HLine);
    line1->setFrameShadow(QFrame::Sunken);
    return line1;
}

// "AUTENTICACION" in bold, above the login boxes.
QLabel* headingLabel(QWidget* parent) {
    auto* heading = makeLabel(QStringLiteral("Label1(0)"), QStringLiteral("AUTENTICACION"), parent);
    QFont headingFont = heading->font();
    headingFont.setBold(true);
    heading->setFont(headingFont);
    return heading;
}

} // namespace

// Matched on the exact object name. TxtUserId's hint is not its tool tip from buildLoginFrame, so
// only the hint text is cleared as no value.
QString FrmAcceso::placeholderFor(const QString& controlName) {
    if (controlName == QLatin1String("TxtUserId")) return QStringLiteral("Ingrese el usuario");
    if (controlName == QLatin1String("TxtDbName"))
        return QStringLiteral("ingrese el nombre de la base de datos");
    if (controlName == QLatin1String("TxtServidor"))
        return QStringLiteral("ingrese el nombre del servidor e instancia");
    return QString(); // TxtUserPassword and any other box
}

FrmAcceso::FrmAcceso(AccessDialogModel& model, data::DB_Dll& db, QWidget* parent)
    : QDialog(parent), model_(model), db_(db) {
    // The default hands the address to the shell's document opener. Nothing calls it until
    // Label8's link is activated, so a test may replace it after construction.
    openAddress = [](const std::string& address) { access::AbrirDocumento(address, true); };
    buildControls();
    // Runs only after every widget exists, because it checks the boxes, styles the whole window
    // and recolours lstBases_.
    Form_Load();
    // Comes after Form_Load, so the server, database, user and password boxes end with the model's
    // values whatever was written before.
    loadFromModel();
    // The size comes from the finished layout, after the look may have changed fonts, and stays
    // fixed from then on.
    setFixedSize(sizeHint());
    centreOnScreen(*this);
}

void FrmAcceso::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // A spontaneous show, where the window system re-shows the window, leaves it where it is.
    if (!event->spontaneous()) centreOnScreen(*this); // again, now that the window's frame is known
}

void FrmAcceso::Form_Load() {
    form_.appTitle = toUtf8(applicationTitle());
    form_.llenarlist();
    for (QLineEdit* box : {txtUserId_, txtUserPassword_, txtDbName_, txtServidor_})
        MensajeInicial(box);
    // Gives the boxes, combo and buttons the flat look, and -1 keeps the user's own Styles
    // setting.
    AplicarEstilo(db_, *this, true, -1);
    // Must follow the look, because it blends the palette colours the look has just set. Run
    // earlier, it would blend the previous ones.
    showHintsAsHints();
    // Also follows the look, so the chosen row keeps the selection colours while the focus stays
    // in a login box.
    showChosenRowAsSelected(*lstBases_);
}

void FrmAcceso::buildControls() {
    setObjectName(QStringLiteral("frmAcceso"));
    setWindowTitle(QStringLiteral("Control de Acceso"));
    setModal(true);

    auto* title = titleLabel(this);
    auto* line1 = titleRule(this);
    auto* heading = headingLabel(this);
    auto* frame = buildLoginFrame();
    auto* right = buildConnectionList();
    auto* bottom = buildFooter();

    auto* left = new QVBoxLayout;
    left->addWidget(heading);
    left->addWidget(frame);
    left->addStretch();
    auto* middle = new QHBoxLayout;
    middle->addLayout(left);
    middle->addSpacing(12);
    middle->addLayout(right);
    auto* page = new QVBoxLayout(this);
    page->addWidget(title);
    page->addWidget(line1);
    page->addLayout(middle);
    page->addSpacing(8);
    page->addLayout(bottom);

    orderTabs();
    // Set before the window is shown, this makes the user box take the focus when the dialog first
    // appears.
    txtUserId_->setFocus(Qt::OtherFocusReason);
    // Last, because it needs every box to exist. From here on, the setText calls in loadFromModel
    // already run the hint check.
    watchBoxes();
}

QGroupBox* FrmAcceso::buildLoginFrame() {
    auto* frame = new QGroupBox(this);
    frame->setObjectName(QStringLiteral("framAcceso"));
    cboPlataformaDB_ = new QComboBox(frame);
    cboPlataformaDB_->setObjectName(QStringLiteral("CboPlataformaDB"));
    cboPlataformaDB_->addItem(QStringLiteral("SQL Server"));
    cboPlataformaDB_->addItem(QStringLiteral("ORACLE"));
    txtServidor_ = makeBox(QStringLiteral("TxtServidor"),
                           QStringLiteral("ingrese el nombre del servidor e instancia"), frame);
    txtPuerto_ = makeBox(QStringLiteral("TxtPuerto"), QStringLiteral("Ingrese el Puerto "), frame);
    // Only saveToModel reads the port and loadFromModel never writes it, so each new dialog starts
    // with this text.
    txtPuerto_->setText(QStringLiteral("1433"));
    txtPuerto_->setMaximumWidth(64);
    txtDbName_ =
        makeBox(QStringLiteral("TxtDbName"), QStringLiteral("ingrese el nombre de la base de datos"), frame);
    txtUserId_ = makeBox(QStringLiteral("TxtUserId"), QStringLiteral("Ingrese el nombre de usuario"), frame);
    txtUserPassword_ =
        makeBox(QStringLiteral("TxtUserPassword"), QString::fromUtf8("Ingrese la contraseña"), frame);
    txtUserPassword_->setEchoMode(QLineEdit::Password);
    for (QLineEdit* box : {txtServidor_, txtDbName_, txtUserId_, txtUserPassword_})
        box->setMinimumWidth(280);

    auto* server = new QHBoxLayout;
    server->addWidget(txtServidor_, 1);
    server->addWidget(txtPuerto_);
    auto* grid = new QGridLayout(frame);
    grid->addWidget(makeLabel(QStringLiteral("Label6"), QStringLiteral("Plataforma"), frame), 0, 0);
    grid->addWidget(cboPlataformaDB_, 0, 1);
    grid->addWidget(makeLabel(QStringLiteral("Label5"), QStringLiteral("Servidor"), frame), 1, 0);
    grid->addLayout(server, 1, 1);
    grid->addWidget(makeLabel(QStringLiteral("Label4"), QStringLiteral("Base de datos"), frame), 2, 0);
    grid->addWidget(txtDbName_, 2, 1);
    grid->addWidget(makeLabel(QStringLiteral("Label2"), QStringLiteral("Usuario"), frame), 3, 0);
    grid->addWidget(txtUserId_, 3, 1);
    grid->addWidget(makeLabel(QStringLiteral("Label3"), QString::fromUtf8("Contraseña"), frame), 4, 0);
    grid->addWidget(txtUserPassword_, 4, 1);
    return frame;
}

QLayout* FrmAcceso::buildConnectionList() {
    auto* listLabel = makeLabel(QStringLiteral("Label1(1)"), QStringLiteral("Conexiones registradas"), this);
    lstBases_ = new QListWidget(this);
    lstBases_->setObjectName(QStringLiteral("lstBases"));
    lstBases_->setFont(QFont(QStringLiteral("Segoe UI")));
    lstBases_->setMinimumWidth(220);
    cmdRegistrar_ = new QPushButton(QStringLiteral("Registrar"), this);
    cmdRegistrar_->setObjectName(QStringLiteral("CmdRegistrar"));
    cmdLineaComando_ = new QPushButton(QStringLiteral("Crear Acceso Directo"), this);
    cmdLineaComando_->setObjectName(QStringLiteral("CmdLineaComando"));
    connect(cmdRegistrar_, &QPushButton::clicked, this, [this] { form_.CmdRegistrar_Click(); });
    connect(cmdLineaComando_, &QPushButton::clicked, this, [this] { CmdLineaComando_Click(); });
    // A click, a key that moves the selection and a double click take the entry; a double click then
    // connects.
    connect(lstBases_, &QListWidget::currentRowChanged, this, [this] { form_.AsignarDatosBase(); });
    // currentRowChanged misses a click on the row that is already current. itemClicked covers that
    // case, so an entry can be taken again after its boxes were edited.
    connect(lstBases_, &QListWidget::itemClicked, this, [this] { form_.AsignarDatosBase(); });
    connect(lstBases_, &QListWidget::itemDoubleClicked, this, [this] {
        form_.AsignarDatosBase();
        bcAceptar_Click();
    });

    auto* listButtons = new QHBoxLayout;
    listButtons->addWidget(cmdRegistrar_);
    listButtons->addWidget(cmdLineaComando_);
    auto* right = new QVBoxLayout;
    right->addWidget(listLabel);
    right->addWidget(lstBases_, 1);
    right->addLayout(listButtons);
    return right;
}

QLayout* FrmAcceso::buildFooter() {
    auto* product = makeLabel(QStringLiteral("Label7"), QStringLiteral("OSKA NET"), this);
    QFont productFont(QStringLiteral("Tahoma"));
    productFont.setPointSize(14); // a title: the look and feel keeps its font
    productFont.setBold(true);
    product->setFont(productFont);
    label8_ = new QLabel(this);
    label8_->setObjectName(QStringLiteral("Label8"));
    label8_->setTextFormat(Qt::RichText);
    label8_->setText(QStringLiteral("<a href=\"%1\">%1</a>").arg(QString::fromUtf8(kMakerAddress)));
    label8_->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
    connect(label8_, &QLabel::linkActivated, this, [this](const QString& link) {
        // The check keeps a test that emptied openAddress from calling an empty function.
        if (openAddress) openAddress(toUtf8(link));
    });

    bcAceptar_ = new QPushButton(QStringLiteral("Conectar"), this);
    bcAceptar_->setObjectName(QStringLiteral("bcAceptar"));
    bcCancelar_ = new QPushButton(QStringLiteral("Cancelar"), this);
    bcCancelar_->setObjectName(QStringLiteral("bcCancelar"));
    connect(bcAceptar_, &QPushButton::clicked, this, [this] { bcAceptar_Click(); });
    connect(bcCancelar_, &QPushButton::clicked, this, [this] { bcCancelar_Click(); });

    auto* maker = new QVBoxLayout;
    maker->setSpacing(0);
    maker->addWidget(product);
    maker->addWidget(label8_);
    auto* bottom = new QHBoxLayout;
    bottom->addLayout(maker);
    bottom->addStretch();
    bottom->addWidget(bcAceptar_);
    bottom->addWidget(bcCancelar_);
    return bottom;
}

void FrmAcceso::orderTabs() {
    setTabOrder(cboPlataformaDB_, txtServidor_);
    setTabOrder(txtServidor_, txtPuerto_);
    setTabOrder(txtPuerto_, txtDbName_);
    setTabOrder(txtDbName_, txtUserId_);
    setTabOrder(txtUserId_, txtUserPassword_);
    setTabOrder(txtUserPassword_, bcAceptar_);
    setTabOrder(bcAceptar_, bcCancelar_);
    // The list comes after Cancelar in the tab order, even though it sits to the right of the
    // boxes.
    setTabOrder(bcCancelar_, lstBases_);
}

void FrmAcceso::watchBoxes() {
    for (QLineEdit* box : {txtUserId_, txtUserPassword_, txtDbName_, txtServidor_})
        box->installEventFilter(this);
    // A box emptied (or left with blanks) shows its hint again.
    for (QLineEdit* box : {txtDbName_, txtServidor_, txtUserId_})
        connect(box, &QLineEdit::textChanged, this, [this, box] {
            // The flag stops the clear() inside MensajeInicial from running the check again
            // through this same signal.
            if (!settingPlaceholder_) MensajeInicial(box);
        });
}

void FrmAcceso::loadFromModel() {
    txtServidor_->setText(QString::fromStdString(model_.TxtServidor));
    txtDbName_->setText(QString::fromStdString(model_.TxtDbName));
    txtUserId_->setText(QString::fromStdString(model_.TxtUserId));
    txtUserPassword_->setText(QString::fromStdString(model_.TxtUserPassword));
    // A model index outside the two items is clamped to an edge: -1 gives 0 and 5 gives 1, so a
    // platform always shows.
    cboPlataformaDB_->setCurrentIndex(std::clamp(model_.CboPlataformaDB, 0, cboPlataformaDB_->count() - 1));
    // setText emits no textChanged when the text is unchanged, so the connected check may not have
    // run for some boxes. This pass covers every hinted box.
    for (QLineEdit* box : {txtUserId_, txtUserPassword_, txtDbName_, txtServidor_})
        MensajeInicial(box);
}

void FrmAcceso::saveToModel() {
    // A box showing its hint gives an empty string here, since the hint is never its text.
    model_.TxtServidor = toUtf8(txtServidor_->text());
    model_.TxtPuerto = toUtf8(txtPuerto_->text());
    model_.TxtDbName = toUtf8(txtDbName_->text());
    model_.TxtUserId = toUtf8(txtUserId_->text());
    model_.TxtUserPassword = toUtf8(txtUserPassword_->text());
    model_.CboPlataformaDB = cboPlataformaDB_->currentIndex();
}

void FrmAcceso::MensajeInicial(QLineEdit* box) {
    if (!box) return;
    const QString hint = placeholderFor(box->objectName());
    if (hint.isEmpty()) return; // the password box has no hint, and blanks may be a password
    // The hint is drawn by the box while its text is empty; the text, which is what every reader of the
    // box gets, never holds it. A value that reads as the hint, or as blanks, is no value.
    if (box->placeholderText() != hint) box->setPlaceholderText(hint);
    const QString text = box->text();
    // For example, TxtUserId holding "Ingrese el usuario" or only blanks is cleared, while its
    // tool-tip text "Ingrese el nombre de usuario" stays as a value.
    if (!text.isEmpty() && (trimSpaces(toUtf8(text)).empty() || text == hint)) {
        // The flag brackets clear(), so the textChanged handler from watchBoxes skips this change.
        settingPlaceholder_ = true;
        box->clear();
        settingPlaceholder_ = false;
    }
}

void FrmAcceso::showHintsAsHints() {
    // The password box has no hint and the port box is not watched, so only these three are
    // recoloured.
    for (QLineEdit* box : {txtUserId_, txtDbName_, txtServidor_}) {
        QPalette pal = box->palette();
        for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
            // Computed per colour group, so a disabled box's hint also sits between its own
            // colours. With black text on a white base, each channel is (0+255)/2 = 127, a mid
            // grey.
            const QColor text = pal.color(group, QPalette::Text);
            const QColor base = pal.color(group, QPalette::Base);
            // Half way from the box's background to its text: plainly there, plainly not typed.
            pal.setColor(group, QPalette::PlaceholderText,
                         QColor((text.red() + base.red()) / 2, (text.green() + base.green()) / 2,
                                (text.blue() + base.blue()) / 2));
        }
        box->setPalette(pal);
    }
}

bool FrmAcceso::eventFilter(QObject* watched, QEvent* event) {
    // A box filled by the list or by the model is checked again as soon as the user box takes the
    // focus. The event is not consumed.
    if (watched == txtUserId_ && event->type() == QEvent::FocusIn) {
        MensajeInicial(txtUserId_);
    } else if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            // Enter walks the boxes and stops on Conectar without pressing it.
            QWidget* next = nullptr;
            // Enter moves user → password → database → server → Conectar, which is not the tab
            // order: there, the server comes before the database.
            if (watched == txtUserId_)
                next = txtUserPassword_;
            else if (watched == txtUserPassword_)
                next = txtDbName_;
            else if (watched == txtDbName_)
                next = txtServidor_;
            else if (watched == txtServidor_)
                next = bcAceptar_;
            if (next) {
                // Tab focus makes a line edit select its whole text, as tabbing into it would.
                next->setFocus(Qt::TabFocusReason);
                // Consuming Enter keeps it from reaching the dialog, which would press a default
                // button.
                return true;
            }
        }
    }
    return QDialog::eventFilter(watched, event);
}

void FrmAcceso::bcAceptar_Click() {
    // The model gets the window's values before it connects.
    saveToModel();
    model_.conectar();
    // With no connection registered yet, this one becomes the first (its messages included); the boxes
    // the caller reads are those the registration leaves.
    form_.RegistrarBases();
    // Saved again because the registration may rewrite the boxes through setBoxText.
    saveToModel();
    // Set before accept(), so a caller reading the model after exec returns sees that Conectar was
    // taken.
    model_.Aceptar = true;
    accept();
}

void FrmAcceso::CmdLineaComando_Click() {
    // The shortcut carries the server, database and user. Neither the password nor the port is
    // passed.
    access::CrearAccesoDirecto(toUtf8(txtServidor_->text()), toUtf8(txtDbName_->text()), toUtf8(txtUserId_->text()),
                               toUtf8(applicationTitle()));
}

QLineEdit* FrmAcceso::boxFor(access::Box box) const {
    switch (box) {
    case access::Box::Servidor:
        return txtServidor_;
    case access::Box::Puerto:
        return txtPuerto_;
    case access::Box::DbName:
        return txtDbName_;
    case access::Box::UserId:
        return txtUserId_;
    case access::Box::UserPassword:
        return txtUserPassword_;
    }
    // Reached only for a value outside the five enumerators, such as a converted int. It falls
    // back to the server box.
    return txtServidor_;
}

std::string FrmAcceso::boxText(access::Box box) const {
    return toUtf8(boxFor(box)->text());
}

void FrmAcceso::setBoxText(access::Box box, const std::string& text) {
    // setText emits textChanged, so a blank or hint value written by the form is cleared at once
    // in the hinted boxes.
    boxFor(box)->setText(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
}

void FrmAcceso::setListEntries(const std::vector<std::string>& keys) {
    // Blocking the signals keeps the clear and refill from firing currentRowChanged, which would
    // run AsignarDatosBase and overwrite the boxes.
    const QSignalBlocker quiet(lstBases_);
    lstBases_->clear();
    for (const std::string& key : keys)
        lstBases_->addItem(QString::fromUtf8(key.data(), static_cast<qsizetype>(key.size())));
}

void FrmAcceso::selectListEntry(int index) {
    const QSignalBlocker quiet(lstBases_);
    // Blocked for the same reason: a selection made by the form does not copy the entry into the
    // boxes.
    lstBases_->setCurrentRow(index);
}

std::string FrmAcceso::selectedListEntry() const {
    const QListWidgetItem* item = lstBases_->currentItem();
    // With no current row, the form gets an empty string.
    return item ? toUtf8(item->text()) : std::string();
}

void FrmAcceso::bcCancelar_Click() {
    reject();
}

void FrmAcceso::reject() {
    // The model is cancelled before QDialog::reject ends exec, so the caller finds it already
    // cancelled.
    model_.cancelar();
    QDialog::reject();
}

} // namespace ocnp::ui
