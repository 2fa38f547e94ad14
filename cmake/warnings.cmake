# Warnings are errors for the system's and the platform's own code.
add_compile_options(-Wall -Wextra -Werror)
