#pragma once
// Installs the camera screens as the main screen's camera: the camera screen from its
// interface file and the system camera picker over it.
void installCameraScreens();
