# Hardening, as Debian builds its packages: a position-independent program,
# stack protector, stack clash protection, control-flow protection on x86,
# full RELRO with immediate binding, and fortified C library calls where the
# code is optimised (FORTIFY_SOURCE needs it).
#
# Each protection is added only where the build's own flags say nothing of
# it: CMAKE_CXX_FLAGS and the flags of the build type, the linker's flags,
# and what the compiler does by itself with them (Ubuntu's compiler
# fortifies at level 3 when it optimises). A distribution's choice stands,
# whether it is stronger (-D_FORTIFY_SOURCE=3, -fstack-protector-all) or a
# deliberate opt-out (-fno-stack-clash-protection, -Wl,-z,lazy).
include_guard(GLOBAL)
include(CheckCXXCompilerFlag)
include(CheckCXXSourceCompiles)
include(CheckPIESupported)

# Whether the compiler, given the build's flags for configuration `config`,
# makes the preprocessor expression `condition` true.
function(_zirvo_compiler_makes_true out condition config)
    string(TOUPPER "${config}" upper)
    string(MD5 key "${CMAKE_CXX_COMPILER};${CMAKE_CXX_FLAGS};${CMAKE_CXX_FLAGS_${upper}};${condition}")
    string(SUBSTRING "${key}" 0 12 key)
    set(result ZIRVO_COMPILER_MAKES_TRUE_${key})
    set(CMAKE_TRY_COMPILE_CONFIGURATION "${config}")
    set(CMAKE_REQUIRED_QUIET ON)
    check_cxx_source_compiles("#if !(${condition})\n#error no\n#endif\nint main() { return 0; }"
                              ${result})
    set(${out} ${${result}} PARENT_SCOPE)
endfunction()

# Whether the flags or the compiler decide a protection already: `pattern`
# is a regular expression for the flags that name it, either way;
# `condition` a preprocessor expression the compiler makes true when it
# applies the protection by itself (empty where it defines nothing).
function(_zirvo_decided out flags pattern condition config)
    if(" ${flags} " MATCHES "[ \t]${pattern}[ \t]")
        set(${out} ON PARENT_SCOPE)
    elseif(condition)
        _zirvo_compiler_makes_true(made "${condition}" "${config}")
        set(${out} ${made} PARENT_SCOPE)
    else()
        set(${out} OFF PARENT_SCOPE)
    endif()
endfunction()

# Adds to the current directory what the build's flags leave out. Fortified
# calls are left to the sanitizers where ZIRVO_SANITIZE is on.
function(zirvo_harden)
    get_property(multi_config GLOBAL PROPERTY GENERATOR_IS_MULTI_CONFIG)
    set(type "")
    if(NOT multi_config)
        set(type "${CMAKE_BUILD_TYPE}")
    endif()
    string(TOUPPER "${type}" upper)
    set(compile "${CMAKE_CXX_FLAGS} ${CMAKE_CXX_FLAGS_${upper}}")
    set(link "${compile} ${CMAKE_EXE_LINKER_FLAGS} ${CMAKE_EXE_LINKER_FLAGS_${upper}}")
    set(left_alone "")

    _zirvo_decided(decided "${link}" "-(fno-(pie|PIE)|no-pie|static-pie)" "" "${type}")
    if(decided)
        list(APPEND left_alone PIE)
    else()
        check_pie_supported(LANGUAGES CXX)
        set(CMAKE_POSITION_INDEPENDENT_CODE ON PARENT_SCOPE)
    endif()

    _zirvo_decided(decided "${compile}" "-f(no-)?stack-protector[-a-z]*"
                   "defined(__SSP__) || defined(__SSP_STRONG__) || defined(__SSP_ALL__) || defined(__SSP_EXPLICIT__)"
                   "${type}")
    if(decided)
        list(APPEND left_alone -fstack-protector)
    else()
        add_compile_options(-fstack-protector-strong)
    endif()

    foreach(flag IN ITEMS -fstack-clash-protection -fcf-protection)
        string(REGEX REPLACE "^-f" "-f(no-)?" pattern "${flag}")
        set(condition "")
        if(flag STREQUAL "-fcf-protection")
            set(pattern "${pattern}(=[a-z]+)?")
            set(condition "defined(__CET__)")
        endif()
        _zirvo_decided(decided "${compile}" "${pattern}" "${condition}" "${type}")
        if(decided)
            list(APPEND left_alone ${flag})
            continue()
        endif()
        string(MAKE_C_IDENTIFIER "ZIRVO_HAVE${flag}" have)
        check_cxx_compiler_flag(${flag} ${have})
        if(${have})
            add_compile_options(${flag})
        endif()
    endforeach()

    foreach(pair IN ITEMS "relro:(no)?relro" "now:(now|lazy)")
        string(REPLACE ":" ";" pair "${pair}")
        list(GET pair 0 option)
        list(GET pair 1 pattern)
        _zirvo_decided(decided "${link}" "-Wl,([^ ]*,)?-z,?${pattern}(,[^ ]*)?" "" "${type}")
        if(decided)
            list(APPEND left_alone "-z ${option}")
        else()
            add_link_options(LINKER:-z,${option})
        endif()
    endforeach()

    # Only where the code is optimised, in each optimised configuration the
    # flags of which leave it out.
    if(NOT ZIRVO_SANITIZE)
        set(configs "${type}")
        if(multi_config)
            set(configs ${CMAKE_CONFIGURATION_TYPES})
        endif()
        set(fortified "")
        foreach(config IN LISTS configs)
            string(TOLOWER "${config}" lower)
            if(NOT lower MATCHES "^(release|relwithdebinfo|minsizerel)$")
                continue()
            endif()
            string(TOUPPER "${config}" upper)
            _zirvo_decided(decided "${CMAKE_CXX_FLAGS} ${CMAKE_CXX_FLAGS_${upper}}"
                           "-[DU][ \t]*_FORTIFY_SOURCE(=[0-9]*)?" "defined(_FORTIFY_SOURCE)"
                           "${config}")
            if(decided)
                list(APPEND left_alone "_FORTIFY_SOURCE (${config})")
            else()
                list(APPEND fortified ${config})
            endif()
        endforeach()
        if(fortified)
            list(JOIN fortified "," fortified)
            add_compile_definitions($<$<CONFIG:${fortified}>:_FORTIFY_SOURCE=2>)
        endif()
    endif()

    if(left_alone)
        list(JOIN left_alone ", " left_alone)
        message(STATUS "Hardening: left as the build's flags and compiler have it: ${left_alone}")
    endif()
endfunction()
