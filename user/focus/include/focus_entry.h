// The host build's name of VELTOR-focus's main.
#pragma once

int veltor_focus_main();
