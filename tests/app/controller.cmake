# The install controller and the setup runner, against the local mirror and real programs.
tocata_add_test(app_install_controller_test SOURCES install_controller_test.cpp
  LIBS tocata_app LABEL integration THREADS TIMEOUT 900
  HEAVY InstallController.LargeGameAndPlatformProgressStaysBelowNinetyUntilBothAreDone)
add_dependencies(app_install_controller_test demo-setup orbit_sdk)
tocata_add_test(app_setup_runner_test SOURCES setup_runner_test.cpp
  LIBS tocata_app LABEL integration THREADS FLAVOURS qx edu prod)
add_dependencies(app_setup_runner_test demo-setup)
