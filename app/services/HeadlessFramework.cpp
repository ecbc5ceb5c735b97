#include "app/services/HeadlessFramework.h"

#include "app/services/SettingsFile.h"

namespace cmn
{
ScopedHeadlessFramework::ScopedHeadlessFramework()
{
    SettingsFile::setScaleApplier ([] (float) {});
}

ScopedHeadlessFramework::~ScopedHeadlessFramework()
{
    SettingsFile::setScaleApplier (nullptr);
}
} // namespace cmn
