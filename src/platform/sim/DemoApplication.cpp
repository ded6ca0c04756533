#include "platform/sim/DemoApplication.h"

namespace quavella {

const std::vector<DemoApplication>& demoApplications() {
    static const std::vector<DemoApplication> apps = {
        {4101, "org.example.Music", "Music", "/Applications/Music.app", "multimedia-player"},
        {4202, "org.example.WebBrowser", "Web Browser", "/Applications/Web Browser.app", "web-browser"},
        // The browser's helper plays its sound: it is listed under the browser.
        {4203, "org.example.WebBrowser.helper", "Web Browser Helper",
         "/Applications/Web Browser.app/Contents/Frameworks/Web Browser Helper.app", "web-browser", 4202},
        {4305, "org.example.VideoCall", "Video Call", "/Applications/Video Call.app", "camera-web"},
    };
    return apps;
}

}  // namespace quavella
