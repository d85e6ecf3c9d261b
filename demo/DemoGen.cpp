// ocnp_demo_gen (installed as ocnp-demo-gen): writes the demo databases into a folder and says where.
// Its arguments and what it prints are UTF-8 throughout, as ocnp's own: on Windows the arguments come
// from the wide command line and the output goes to a console as UTF-16.
#include "base/Clock.h"
#include "base/Console.h"
#include "base/FilePath.h"
#include "demo/DemoDatabases.h"

#include <exception>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

namespace {

// Holds the name used in messages and in the help line. main replaces this default with the file
// name of args[0], so messages show the name the tool was actually started by.
std::string g_name = "ocnp_demo_gen"; // the name it was started by

void help(std::ostream& out) {
    out << "Uso: " << g_name << " [--out CARPETA] [--today AAAA-MM-DD] [--orders N --lines M] [--no-dorovav]\n"
        << "Escribe las bases de datos de demostración (la empresa, las estadísticas y las dos sucursales)\n"
        << "para usar ocnp sin servidor.\n"
        << "\n"
        << "  --out CARPETA      dónde escribirlas; si falta, la carpeta de OCNP_DATA_DIR y si no,\n"
        << "                     ./ocnp-demo-data. Los archivos que ya estén allí se reemplazan.\n"
        << "  --today AAAA-MM-DD el día que hace de hoy: las órdenes de compra se reparten en los\n"
        << "                     30 días anteriores (por omisión, hoy).\n"
        << "  --orders N         exactamente N órdenes de compra en cada sucursal, todas dentro de los\n"
        << "                     10 días que exporta ocnp (para probar volúmenes grandes).\n"
        << "  --lines M          M líneas en cada orden de compra (solo junto con --orders).\n"
        << "  --no-dorovav       deja fuera la segunda sucursal (DOROVAV): la exportación falla al\n"
        << "                     no encontrarla y ocnp se queda abierto como Visor de Comprobantes.\n"
        << "  --help, -h         muestra esta ayuda.\n";
}

// Prints the reason and then the help to the error stream. It returns 2, which main passes on as
// the exit code, so a bad command line is told apart from a failed write (1) and success (0).
int usage(const std::string& why) {
    std::cerr << g_name << ": " << why << "\n";
    help(std::cerr);
    return 2;
}

// Accepts only text that std::stol reads to its end as 0..100000000. For example, "12x" stops with
// used = 2 against a size of 3 and is rejected, and "-1" is rejected as negative. On any
// rejection, `out` keeps its previous value.
bool readCount(const std::string& text, int& out) {
    try {
        size_t used = 0;
        long v = std::stol(text, &used);
        // Text with no digits, or beyond the range of long, throws inside std::stol and is caught
        // below, so it also returns false.
        if (used != text.size() || v < 0 || v > 100000000) return false;
        out = static_cast<int>(v);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace

int main(int argc, char** argv) {
    using namespace ocnp;
    const std::vector<std::string> args = commandLineArguments(argc, argv);
#ifdef _WIN32
    setUpStandardStreams();
#endif
    if (!args.empty() && !args[0].empty()) g_name = pathText(filePath(args[0]).filename());
    demo::DemoOptions options;
    // Replaces the fixed test day in DemoOptions with the current date. A later --today still
    // overrides it.
    options.today = ocnp::clock().now().date();
    const std::string env = environmentText("OCNP_DATA_DIR");
    // The folder used without --out is OCNP_DATA_DIR when that is set and not empty, otherwise
    // ocnp-demo-data relative to the working directory.
    std::string out = env.empty() ? "ocnp-demo-data" : env;
    bool linesGiven = false;
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // Advances i past the option's value so the loop does not read it again as an argument. It
        // returns null when the option is the last argument.
        auto value = [&]() -> const std::string* { return i + 1 < args.size() ? &args[++i] : nullptr; };
        if (arg == "--out") {
            const std::string* v = value();
            if (!v || v->empty()) return usage("--out necesita una carpeta");
            out = *v;
        } else if (arg == "--today") {
            const std::string* v = value();
            auto d = v ? DateTime::parseIso(*v) : std::nullopt;
            if (!d) return usage("--today necesita una fecha AAAA-MM-DD");
            options.today = d->date();
        } else if (arg == "--orders") {
            const std::string* v = value();
            // Zero is accepted here and means the small standard set, not zero orders.
            if (!v || !readCount(*v, options.orders)) return usage("--orders necesita un número entero");
        } else if (arg == "--lines") {
            const std::string* v = value();
            if (!v || !readCount(*v, options.linesPerOrder)) return usage("--lines necesita un número entero");
            linesGiven = true;
        } else if (arg == "--no-dorovav") {
            options.withSecondBranch = false;
        } else if (arg == "--help" || arg == "-h") {
            help(std::cout);
            return 0;
        } else {
            return usage("argumento desconocido " + arg);
        }
    }
    if (linesGiven && options.orders == 0) return usage("--lines va con --orders");
    try {
        // A file that cannot be written throws; the handler below reports it and exits with 1.
        demo::DemoResult r = demo::createDemoDatabases(out, options);
        std::cout << "Bases de demostración al " << options.today.format("yyyy-mm-dd") << " escritas en " << out
                  << ":\n";
        for (const std::string& f : r.files)
            std::cout << "  " << f << "\n";
        std::cout << "Para usarlas: OCNP_DATA_DIR=" << out << "\n";
        if (!options.withSecondBranch)
            std::cout << "Sin la segunda sucursal, ocnp se queda abierto como Visor de Comprobantes.\n";
        std::cout << std::flush;
        return 0;
    } catch (const std::exception& e) {
        std::cerr << g_name << ": " << e.what() << "\n" << std::flush;
        return 1;
    }
}
