// Prints the product's paths that bench/console.sh lays out in the console machine,
// one "NAME VALUE" a line, from their one definition in the product's headers.
#include "gpio_buttons.h"
#include "handoff.h"

#include <stdio.h>

int main()
{
    return printf("device %s\nmenu %s\ncpu_speed %s\n", gpio_device_path, menu_path, cpu_speed_path) < 0 ? 1 : 0;
}
