#pragma once
// The waiting window shown while the data layer tries to reach the server again
// ("Intentando reconectar con el servidor"), as the waiting loop drives it.
#include <string>

namespace ocnp {

class ReconnectView {
public:
    virtual ~ReconnectView() = default;
    virtual void show() = 0;                        // without blocking
    virtual void setMessage(const std::string& text) = 0;
    virtual void setProgress(int percent) = 0;      // 0..100
    virtual void setRetryEnabled(bool enabled) = 0; // "Reintentar"
    // The operator's presses: "Cerrar Sistema" sets cancelar, "Reintentar" sets reintentar.
    bool Cancelar = false;
    bool Reintentar = false;
};

// No window: the loop runs on, nothing is pressed.
class HeadlessReconnectView : public ReconnectView {
public:
    void show() override {}
    void setMessage(const std::string& text) override { message = text; }
    void setProgress(int percent) override { progress = percent; }
    void setRetryEnabled(bool enabled) override { retryEnabled = enabled; }
    std::string message;
    int progress = 0;
    bool retryEnabled = false;
};

} // namespace ocnp
