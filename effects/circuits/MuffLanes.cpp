#include "effects/circuits/MuffLanes.h"

#include "effects/circuits/MuffStage.h"

#include <algorithm>

namespace pdb
{

void MuffLanes::run (float* const* io, int numSamples, const Ramps* ramps) noexcept
{
    const int stages = lanes / channels;
    float previous[maxLanes] = {}; // each lane's output of the last time step

    for (int t = 0; t < numSamples + stages - 1; ++t)
    {
        float u[maxLanes], x[maxLanes], g[maxLanes], fa[maxLanes], fb[maxLanes];
        bool active[maxLanes];
        int mostSteps = 0;

        for (int l = 0; l < lanes; ++l)
        {
            const int k = l / channels, c = l - k * channels, i = t - k;
            active[l] = i >= 0 && i < numSamples;
            if (! active[l])
                continue;

            const auto in = k == 0 ? io[c][i] : previous[l - channels];

            auto y = highPass.b0[l] * in + highPass.s[l];
            highPass.s[l] = highPass.b1[l] * in - highPass.a1[l] * y;
            y = y * level[l];

            auto z = lowPass.b0[l] * y + lowPass.s[l];
            lowPass.s[l] = lowPass.b1[l] * y - lowPass.a1[l] * z;
            z = z * drive[l];

            u[l] = coupling.b0[l] * z + coupling.s[l];
            coupling.s[l] = coupling.b1[l] * z - coupling.a1[l] * u[l];

            g[l] = ramps != nullptr && ramps->G != nullptr ? ramps->G[i] : G[l];
            fa[l] = ramps != nullptr && ramps->a != nullptr ? ramps->a[i] : a[l];
            fb[l] = ramps != nullptr && ramps->b != nullptr ? ramps->b[i] : b[l];
            x[l] = v[l];
            mostSteps = std::max (mostSteps, steps[l]);
        }

        // One Newton step of every lane before the next: the lanes' chains are independent.
        for (int step = 0; step < mostSteps; ++step)
            for (int l = 0; l < lanes; ++l)
                if (active[l] && step < steps[l])
                    x[l] = symmetric[l] ? MuffStage::symmetricStep (x[l], u[l], g[l], h[l])
                                        : MuffStage::asymmetricStep (x[l], u[l], g[l], fa[l], fb[l], h[l]);

        for (int l = 0; l < lanes; ++l)
        {
            if (! active[l])
                continue;

            h[l] = MuffStage::nextHistory (x[l], g[l], h[l]);
            v[l] = x[l];
            previous[l] = x[l];

            const int k = l / channels;
            if (k == stages - 1)
                io[l - k * channels][t - k] = x[l];
        }
    }
}

} // namespace pdb
