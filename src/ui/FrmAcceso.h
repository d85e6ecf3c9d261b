#pragma once
// The access dialog "Control de Acceso": platform, server, port, database, user and password, the
// registered connections (BASES.TXT), Registrar, the desktop shortcut, and Conectar / Cancelar. It acts
// on an AccessDialogModel, which is what its callers write before showing it and read afterwards.
#include "access/AccessForm.h"

#include <QDialog>

#include <functional>
#include <string>

class QComboBox;
class QGroupBox;
class QLabel;
class QLayout;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace ocnp {
struct AccessDialogModel;
}

namespace ocnp::ui {

class FrmAcceso : public QDialog, private access::AccessFormView {
    Q_OBJECT

public:
    // Loads the dialog (registered connections, placeholders, look and feel), then writes the model's
    // boxes into it as its callers do. `db` is the main connection, the one the dialog tries, opens and
    // registers, and whose database names the look.
    FrmAcceso(AccessDialogModel& model, data::DB_Dll& db, QWidget* parent = nullptr);

    // The hint a box shows while it is empty; empty for boxes without one. A hint is drawn, never held:
    // the box's text, which everything reads, stays empty while it shows.
    static QString placeholderFor(const QString& controlName);

    // Writes the model's server, database, user and password into the window, each empty box then
    // showing its placeholder.
    void loadFromModel();
    // Writes the window's boxes into the model.
    void saveToModel();
    // A box whose text is empty, blanks or the hint itself is emptied and shows its hint.
    void MensajeInicial(QLineEdit* box);

    QLineEdit* TxtServidor() const { return txtServidor_; }
    QLineEdit* TxtPuerto() const { return txtPuerto_; }
    QLineEdit* TxtDbName() const { return txtDbName_; }
    QLineEdit* TxtUserId() const { return txtUserId_; }
    QLineEdit* TxtUserPassword() const { return txtUserPassword_; }
    QComboBox* CboPlataformaDB() const { return cboPlataformaDB_; }
    QListWidget* lstBases() const { return lstBases_; }
    QPushButton* bcAceptar() const { return bcAceptar_; }
    QPushButton* bcCancelar() const { return bcCancelar_; }
    QPushButton* CmdRegistrar() const { return cmdRegistrar_; }
    QPushButton* CmdLineaComando() const { return cmdLineaComando_; }
    QLabel* Label8() const { return label8_; }
    // The registered connections and the registration behind the controls.
    access::AccessForm& form() { return form_; }

    // Opens the maker's web page (Label8); tests replace it.
    std::function<void(const std::string&)> openAddress;
    static const char* const kMakerAddress;

    void reject() override; // Esc and the window's close button cancel, as Cancelar does

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void buildControls();
    // The steps of buildControls: the frame of the login boxes; the registered connections with their
    // buttons (as a column); the maker's name and address with Conectar and Cancelar (as a row); the tab
    // order; the boxes' keys and hints.
    QGroupBox* buildLoginFrame();
    QLayout* buildConnectionList();
    QLayout* buildFooter();
    void orderTabs();
    void watchBoxes();
    void Form_Load();
    // The hints drawn in a colour of their own, between the look's text and background colours.
    void showHintsAsHints();
    void bcAceptar_Click();
    void bcCancelar_Click();
    void CmdLineaComando_Click();
    QLineEdit* boxFor(access::Box box) const;

    // access::AccessFormView
    std::string boxText(access::Box box) const override;
    void setBoxText(access::Box box, const std::string& text) override;
    void setListEntries(const std::vector<std::string>& keys) override;
    void selectListEntry(int index) override;
    std::string selectedListEntry() const override;

    AccessDialogModel& model_;
    data::DB_Dll& db_;
    bool settingPlaceholder_ = false;
    QLineEdit* txtServidor_ = nullptr;
    QLineEdit* txtPuerto_ = nullptr;
    QLineEdit* txtDbName_ = nullptr;
    QLineEdit* txtUserId_ = nullptr;
    QLineEdit* txtUserPassword_ = nullptr;
    QComboBox* cboPlataformaDB_ = nullptr;
    QListWidget* lstBases_ = nullptr;
    QPushButton* cmdRegistrar_ = nullptr;
    QPushButton* cmdLineaComando_ = nullptr;
    QPushButton* bcAceptar_ = nullptr;
    QPushButton* bcCancelar_ = nullptr;
    QLabel* label8_ = nullptr;
    access::AccessForm form_{*this, db_};
};

} // namespace ocnp::ui
