// The lookup catalogue file: fixed records of 1202 bytes, appended at (length / 1202) + 1, read back by
// table name.
#include "lookup/Catalogue.h"

#include "support/Scripted.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

using namespace ocnp::lookup;
using ocnp::testing::TempDir;
namespace fs = std::filesystem;

namespace {

// Whole file as raw bytes, so CR LF and padding bytes can be checked exactly.
std::string readBytes(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// The catalogue path lives in the shared lookupComponent(), so each test points it at a fresh
// temporary file and TearDown clears it, leaving no path behind for later tests.
class CatalogueFile : public ::testing::Test {
protected:
    void SetUp() override { lookupComponent().catalogueFile = dir.file("consultas.qdn"); }
    void TearDown() override { lookupComponent().catalogueFile.clear(); }
    std::string path() const { return lookupComponent().catalogueFile; }
    TempDir dir;
};

// Layout checked below is Nombre 100, Tabla 100, Campos 500, Condicion 500, then CR LF: 1202 bytes
// a record.
TEST_F(CatalogueFile, FreshCatalogueHoldsTheElevenDefaultsInOrder) {
    ASSERT_TRUE(CrearCatalogoConsultas());
    const std::string bytes = readBytes(path());
    // Eleven default records at 1202 bytes each: 11 × 1202 = 13222.
    ASSERT_EQ(bytes.size(), 13222u);
    // The second record, field by field, padded with blanks and closed by CR LF.
    const std::string second = bytes.substr(1202, 1202);
    // "CLIENTES" is 8 bytes, so 92 blanks fill it to the field width of 100.
    EXPECT_EQ(second.substr(0, 100), "CLIENTES" + std::string(92, ' '));
    EXPECT_EQ(second.substr(100, 100), "VT_CLIENTES" + std::string(89, ' '));
    // The 30-byte bar list plus 470 blanks fills the 500-byte Campos field; the next 500 bytes are
    // an empty Condicion.
    EXPECT_EQ(second.substr(200, 500), "|RAZON_SOCIAL|CODIGO|CONTACTO|" + std::string(470, ' '));
    EXPECT_EQ(second.substr(700, 500), std::string(500, ' '));
    EXPECT_EQ(second.substr(1200), "\r\n");

    // Read back, the fields come without their padding, so an empty Condicion compares equal to
    // "".
    auto records = readCatalogue(path());
    ASSERT_EQ(records.size(), 11u);
    for (size_t i = 0; i < records.size(); ++i) {
        EXPECT_EQ(records[i].Nombre, defaultLookups()[i].Nombre);
        EXPECT_EQ(records[i].Tabla, defaultLookups()[i].Tabla);
        EXPECT_EQ(records[i].Campos, defaultLookups()[i].Campos);
        EXPECT_EQ(records[i].Condicion, "");
    }
    EXPECT_EQ(records.back().Tabla, "V_TA_DEPOSITO");
}

// After the defaults the file is 13222 + 6 = 13228 bytes; 13228 / 1202 = 11, so the append goes to
// record 12 at offset 13222, over "BROKEN", and the file ends at 12 × 1202 = 14424.
TEST_F(CatalogueFile, AppendOverwritesAPartialLastRecord) {
    ASSERT_TRUE(CrearCatalogoConsultas());
    // A record cut short (an interrupted write) is replaced by the next append, never extended.
    {
        std::ofstream f(path(), std::ios::binary | std::ios::app);
        f << "BROKEN";
    }
    // Fields are given in record order: Nombre, Tabla, Campos, Condicion.
    ASSERT_TRUE(appendRecord(path(), {"TROPA", "v_mv_tropa", "|Dte|IdTropa|", "ZONA = 3"}));
    EXPECT_EQ(fs::file_size(path()), 12u * 1202u);
    auto records = readCatalogue(path());
    ASSERT_EQ(records.size(), 12u);
    EXPECT_EQ(records[11].Nombre, "TROPA");
    EXPECT_EQ(records[11].Condicion, "ZONA = 3");
}

TEST_F(CatalogueFile, RecordsAreFoundByTableIgnoringCaseAndPadding) {
    ASSERT_TRUE(CrearCatalogoConsultas());
    // A record written by another program of the suite, padded with NUL and 0xFF instead of blanks, and
    // with a name that is not plain ASCII.
    std::string rec = "ESPA\xD1"
                      "A" +
                      std::string(94, '\0');
    // Table name of 11 bytes plus 89 padding bytes makes the 100-byte Tabla field.
    rec += "V_TA_Paises" + std::string(89, '\xFF');
    // The 20-byte bar list plus 480 blanks makes the 500-byte Campos field.
    rec += "|Descripcion|Codigo|" + std::string(480, ' ');
    rec += "Activo = 1" + std::string(490, ' ');
    rec += "\r\n";
    ASSERT_EQ(rec.size(), 1202u);
    {
        std::ofstream f(path(), std::ios::binary | std::ios::app);
        f << rec;
    }
    // The query is trimmed and compared without case, and the stored name's NUL or 0xFF padding is
    // dropped, so this matches "V_TA_Paises".
    auto found = findCatalogueRecord(path(), "  v_ta_paises ");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->Nombre, "ESPAÑA");
    EXPECT_EQ(found->Tabla, "V_TA_Paises");
    EXPECT_EQ(found->Condicion, "Activo = 1");
    EXPECT_EQ(findCatalogueRecord(path(), "vt_clientes")->Nombre, "CLIENTES");
    // The whole field must match: a shorter name is no match even though the stored one begins
    // with it.
    EXPECT_FALSE(findCatalogueRecord(path(), "VT_CLIENTE"));
    // A missing catalogue file gives no record rather than an error.
    EXPECT_FALSE(findCatalogueRecord(dir.file("missing.qdn"), "VT_CLIENTES"));
}

// Overlong values are cut to their field width instead of running into the next field, so a
// 150-byte name keeps only its first 100 bytes.
TEST_F(CatalogueFile, LongFieldsAreCutToTheirWidth) {
    const std::string longName(150, 'N');
    const std::string rec = encodeRecord({longName, "T", std::string(600, 'c'), ""});
    ASSERT_EQ(rec.size(), kRecordSize);
    EXPECT_EQ(rec.substr(0, 100), std::string(100, 'N'));
    EXPECT_EQ(rec.substr(200, 500), std::string(500, 'c'));
}

// With no catalogue path the catalogue cannot be created and the call reports failure.
TEST_F(CatalogueFile, NoPathNoFile) {
    lookupComponent().catalogueFile.clear();
    EXPECT_FALSE(CrearCatalogoConsultas());
}

// Bars become commas and blanks around each name are dropped; empty segments give nothing, so ""
// and "||" both yield "".
TEST(CatalogueColumns, BarListBecomesColumnList) {
    EXPECT_EQ(columnList("|RAZON_SOCIAL|CODIGO|CONTACTO|"), "RAZON_SOCIAL,CODIGO,CONTACTO");
    EXPECT_EQ(columnList("| A | B |"), "A,B");
    EXPECT_EQ(columnList(""), "");
    EXPECT_EQ(columnList("||"), "");
}

} // namespace
