// The filter manager's filter-splash stage, installed by this subsystem (it lives above the edit model):
// each render makes a fresh ZOVFilterSplashEffectManager with the render's context and space.
#pragma once

// Installs the stage renderer into ZOVFilterManager (idempotent; start-up and tests call it).
void installFilterSplashStage();
