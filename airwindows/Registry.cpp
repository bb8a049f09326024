/*
 * Keeps a process-wide map from effect name to factory and builds instances through it. The five
 * built-ins are registered lazily, exactly once, before any create(), available() or external
 * registerEffect() touches the map. A shared mutex guards the map. Each instance gets a seed
 * hashed from its owner, role and name, so equal inputs give equal seeds.
 */
#include "airwindows/Registry.h"

#include "airwindows/Air3.h"
#include "airwindows/ChorusEnsemble.h"
#include "airwindows/Density2.h"
#include "airwindows/Flutter2.h"
#include "airwindows/Galactic3.h"
#include "airwindows/Hosted.h"

#include <map>
#include <mutex>

namespace orvane::airwindows
{
namespace
{
// A function-local static is built on first use, so registration cannot run before the map exists.
// std::map keeps the names sorted, which is what available() returns.
std::map<std::string, detail::Factory>& registry()
{
    static std::map<std::string, detail::Factory> map;
    return map;
}

std::mutex& registryLock()
{
    static std::mutex lock;
    return lock;
}

// Set while the built-in effects register themselves on this thread.
thread_local bool registeringBuiltIns = false;

void ensureRegistered()
{
    static std::once_flag once;
    // registerAll() calls registerEffect(). The flag makes that call skip ensureRegistered(),
    // which would otherwise re-enter this call_once on the same thread.
    std::call_once (once, [] {
        registeringBuiltIns = true;
        detail::registerAll();
        registeringBuiltIns = false;
    });
}

constexpr std::uint64_t fnvOffsetBasis = 14695981039346656037ull;
constexpr std::uint64_t fnvPrime = 1099511628211ull;

std::uint64_t hashBytes (std::uint64_t hash, std::string_view bytes)
{
    for (const char c : bytes)
        hash = (hash ^ static_cast<unsigned char> (c)) * fnvPrime;

    return hash;
}

// The zero byte separates the fields, so owner "ab" with role "c" hashes differently from owner
// "a" with role "bc".
std::uint64_t hashZeroByte (std::uint64_t hash) { return (hash ^ 0u) * fnvPrime; }

template <typename EffectType>
void registerBuiltIn()
{
    detail::registerEffect (EffectType::effectName, hostedFactory<EffectType>());
}
} // namespace

std::uint64_t seedFor (std::string_view name, const SeedKey& key)
{
    auto hash = hashBytes (fnvOffsetBasis, key.owner);
    hash = hashZeroByte (hash);
    hash = hashBytes (hash, key.role);
    hash = hashZeroByte (hash);
    return hashBytes (hash, name);
}

std::unique_ptr<Effect> create (const std::string& name, const SeedKey& key)
{
    ensureRegistered();

    detail::Factory factory;
    {
        const std::lock_guard<std::mutex> guard (registryLock());
        const auto found = registry().find (name);

        if (found == registry().end())
            return nullptr;

        // The factory is copied out so the lock can be released before it runs; a later
        // replacement of this name does not affect the copy.
        factory = found->second;
    }

    // The factory allocates and builds the effect: keep that outside the lock.
    return factory (seedFor (name, key));
}

std::vector<std::string> available()
{
    ensureRegistered();

    const std::lock_guard<std::mutex> guard (registryLock());
    std::vector<std::string> names;
    names.reserve (registry().size());

    for (const auto& entry : registry())
        names.push_back (entry.first);

    return names;
}

namespace detail
{
bool registerEffect (const char* name, Factory factory)
{
    // A refused registration returns before the built-ins are ensured.
    if (name == nullptr || ! factory)
        return false;

    // Built-ins first, so that a factory registered before the first create()
    // replaces the built-in one instead of being overwritten by it later.
    if (! registeringBuiltIns)
        ensureRegistered();

    const std::lock_guard<std::mutex> guard (registryLock());
    registry()[name] = std::move (factory);
    return true;
}

void register_ChorusEnsemble() { registerBuiltIn<fx_ChorusEnsemble::ChorusEnsemble>(); }
void register_Air3() { registerBuiltIn<fx_Air3::Air3>(); }
void register_Galactic3() { registerBuiltIn<fx_Galactic3::Galactic3>(); }
void register_Flutter2() { registerBuiltIn<fx_Flutter2::Flutter2>(); }
void register_Density2() { registerBuiltIn<fx_Density2::Density2>(); }

void registerAll()
{
    register_ChorusEnsemble();
    register_Air3();
    register_Galactic3();
    register_Flutter2();
    register_Density2();
}
} // namespace detail
} // namespace orvane::airwindows
