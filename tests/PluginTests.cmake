# Test programs that link the plug-in's shared code (JUCE) and run with a
# message manager. Records that need only the standard library are tested in
# plain programs (voicelib, editing).
set(SV_JUCE_TEST_MAIN "${CMAKE_CURRENT_SOURCE_DIR}/support/juce/JuceTestMain.cpp")
foreach(folder IN ITEMS plugin project analysis render editor views sheets updater)
    if(IS_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}/${folder}")
        sv_add_test_folder(${folder} LIBS sv_plugin_code MAIN "${SV_JUCE_TEST_MAIN}")
    endif()
endforeach()

# The analysis tests load the generated models folder; one of them runs
# again in a process whose ONNX Runtime library cannot be opened.
foreach(target IN ITEMS analysis_unit_tests analysis_take_tests)
    if(TARGET ${target} AND TARGET sv_models)
        add_dependencies(${target} sv_models)
    endif()
endforeach()
if(TARGET analysis_unit_tests)
    add_test(NAME ModelLoading.WithoutTheRuntime
        COMMAND analysis_unit_tests --gtest_filter=ModelLoading.WithoutTheRuntimeEveryOnnxLoaderSaysSo)
    set_tests_properties(ModelLoading.WithoutTheRuntime PROPERTIES
        LABELS unit
        ENVIRONMENT "SORVANE_ORT_LIBRARY=/nonexistent/libonnxruntime.so.1;SV_EXPECT_NO_RUNTIME=1")
endif()

# The built bundle in our headless VST3 host, run as a separate process the
# way a DAW would load it.
sv_add_test_folder(host)
target_compile_definitions(host_unit_tests PRIVATE
    SV_VST3HOST="$<TARGET_FILE:sv_vst3host>"
    SV_VST3_BUNDLE="$<TARGET_FILE_DIR:SorvaneVoriz_VST3>/../..")
add_dependencies(host_unit_tests sv_vst3host SorvaneVoriz_VST3)

# The programs whose tests hand data between threads; the ThreadSanitizer
# build runs just these.
add_custom_target(thread_tests)
foreach(target IN ITEMS plugin_unit_tests project_unit_tests render_unit_tests analysis_unit_tests)
    if(TARGET ${target})
        add_dependencies(thread_tests ${target})
    endif()
endforeach()
