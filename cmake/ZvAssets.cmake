# zv_add_assets(target): copies the icons, flags and fonts the program uses from the
# npm asset packages into the build tree and compiles them into a Qt resource of target.
# Resource paths: :/assets/icons/<name>.svg, :/assets/flags/<ISO>.svg, :/assets/fonts/*.woff2,
# :/assets/logo-mark.png, :/assets/i18n/<lang>.json.
function(zv_add_assets target)
    set(src "${PROJECT_SOURCE_DIR}/assets")
    set(npm "${PROJECT_SOURCE_DIR}/node_modules")
    set(out "${CMAKE_CURRENT_BINARY_DIR}/zv_assets/assets")
    file(MAKE_DIRECTORY "${out}/icons" "${out}/flags" "${out}/fonts")
    if(NOT EXISTS "${npm}/lucide-static/icons")
        message(FATAL_ERROR "Asset packages are missing: run scripts/setup (npm ci) first.")
    endif()
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
        "${src}/icons.txt" "${src}/flags.txt" "${src}/fonts.txt" "${PROJECT_SOURCE_DIR}/package-lock.json")
    set(files "")

    # Icons: plain ones copied; -bold gets a heavier stroke, -fill a filled shape.
    file(STRINGS "${src}/icons.txt" icons REGEX "^[a-z0-9-]+$")
    foreach(name IN LISTS icons)
        set(base "${name}")
        set(variant "")
        if(name MATCHES "^(.+)-(bold|fill)$")
            set(base "${CMAKE_MATCH_1}")
            set(variant "${CMAKE_MATCH_2}")
        endif()
        set(from "${npm}/lucide-static/icons/${base}.svg")
        if(NOT EXISTS "${from}")
            message(FATAL_ERROR "Icon '${name}' listed in assets/icons.txt is missing from the icon package (${base}.svg).")
        endif()
        file(READ "${from}" svg)
        string(REGEX REPLACE "<!--[^>]*-->[\r\n]*" "" svg "${svg}")
        if(variant STREQUAL "bold")
            string(REPLACE "stroke-width=\"2\"" "stroke-width=\"3\"" svg "${svg}")
        elseif(variant STREQUAL "fill")
            string(REPLACE "fill=\"none\"" "fill=\"currentColor\"" svg "${svg}")
        endif()
        file(CONFIGURE OUTPUT "${out}/icons/${name}.svg" CONTENT "${svg}" @ONLY)
        list(APPEND files "${out}/icons/${name}.svg")
    endforeach()

    # Flags: one per country of the catalogue, named by upper-case ISO code.
    file(STRINGS "${src}/flags.txt" flags REGEX "^[A-Z][A-Z]$")
    foreach(code IN LISTS flags)
        string(TOLOWER "${code}" lower)
        set(from "${npm}/flag-icons/flags/4x3/${lower}.svg")
        if(NOT EXISTS "${from}")
            message(FATAL_ERROR "Flag '${code}' is missing from the flag package.")
        endif()
        configure_file("${from}" "${out}/flags/${code}.svg" COPYONLY)
        list(APPEND files "${out}/flags/${code}.svg")
    endforeach()

    # Fonts: static woff2 files, one per family and weight (see assets/fonts.txt).
    file(STRINGS "${src}/fonts.txt" fonts REGEX "^[a-z@/-]+ [0-9 ]+$")
    foreach(line IN LISTS fonts)
        string(REPLACE " " ";" parts "${line}")
        list(POP_FRONT parts package)
        get_filename_component(family "${package}" NAME)
        foreach(weight IN LISTS parts)
            set(file "${family}-latin-${weight}-normal.woff2")
            set(from "${npm}/${package}/files/${file}")
            if(NOT EXISTS "${from}")
                message(FATAL_ERROR "Font file ${file} is missing from ${package}.")
            endif()
            configure_file("${from}" "${out}/fonts/${file}" COPYONLY)
            list(APPEND files "${out}/fonts/${file}")
        endforeach()
    endforeach()

    configure_file("${src}/logo-mark.png" "${out}/logo-mark.png" COPYONLY)
    list(APPEND files "${out}/logo-mark.png")

    # Translation catalogues: one JSON file per language, tables "main" and "extra".
    file(MAKE_DIRECTORY "${out}/i18n")
    foreach(lang IN ITEMS fr en)
        configure_file("${src}/i18n/${lang}.json" "${out}/i18n/${lang}.json" COPYONLY)
        list(APPEND files "${out}/i18n/${lang}.json")
    endforeach()

    qt_add_resources(${target} "zv_assets"
        PREFIX "/"
        BASE "${CMAKE_CURRENT_BINARY_DIR}/zv_assets"
        FILES ${files})
endfunction()
