#include "shell/frame.h"

namespace facetor {

void paintFrame(Shell&, const Message&) {}

void onPointer(Shell&, const Message& message) {
    if (message.kind == MessageKind::Spin) {
        requestFrame();
    }
}

}  // namespace facetor
