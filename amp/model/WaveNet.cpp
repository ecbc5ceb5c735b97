/*
 * Runs a stack of dilated convolution layers over audio blocks, keeping each layer's past input in
 * a history buffer. A block is copied into condition, passes through the arrays in order, and
 * leaves as the last head matrix times headScale. Within an array each layer adds to a shared head
 * input and writes its residual into the next layer's history at the same writePosition. Histories
 * are stored either frame by frame or channel by channel, and one choice holds for the whole
 * network because the arrays exchange block matrices. Weights and block size must be set before
 * process can give useful output.
 */
#include "amp/model/WaveNet.h"

#include "amp/model/Activation.h"
#include "amp/model/SmallProduct.h"
#include "amp/model/WeightReader.h"
#include "app/services/TouchPages.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <sys/mman.h>

namespace nmdl::wavenet
{

namespace
{
// The gate of a gated layer is always the logistic sigmoid, whatever useFastTanh says.
const Activation& gateActivation() noexcept { return *exactActivationForCode (6); }

// Every block reads a few columns of every layer's history (channel by channel: every
// channel's row), pages spread over all of the storage. A shipped-shape array prepared for
// short blocks keeps under 2 MB; histories made for long blocks take megabytes, and those go
// into 2 MB pages where the system gives them (transparent huge pages on request), so that the
// processor's address cache holds them all. Zeroed here, so every page is mapped before the
// audio thread writes into it.
constexpr size_t hugePageBytes = (size_t) 2 << 20;

// aligned_alloc wants a size that is a multiple of the alignment, hence the rounding up. 600000
// floats are 2400000 bytes, which counts as large and becomes 4194304; a request for 0 floats
// still gets 64 bytes. The caller owns the result and must release it with std::free.
float* allocateZeroedStorage (size_t floats)
{
    const size_t wanted = std::max<size_t> (floats, 1) * sizeof (float);
    const bool large = wanted >= hugePageBytes;
    const size_t alignment = large ? hugePageBytes : 64;
    const size_t bytes = (wanted + alignment - 1) / alignment * alignment;
    auto* storage = static_cast<float*> (std::aligned_alloc (alignment, bytes));
    if (storage == nullptr)
        throw std::bad_alloc();
#ifdef MADV_HUGEPAGE
    if (large)
        madvise (storage, bytes, MADV_HUGEPAGE); // only advice: without it the pages stay small
#endif
    // Comes after the advice on purpose: this first write is what maps the pages, so the system
    // must already know that large ones are wanted.
    std::memset (storage, 0, bytes);
    return storage;
}
} // namespace

// The storage comes from aligned_alloc, so the delete[] of a default unique_ptr would not match
// it.
void LayerArray::FreeStorage::operator() (float* p) const noexcept
{
    std::free (p);
}

// A gated layer computes twice the rows: the upper half is the signal and the lower half its gate.
// Only the upper half, once multiplied by the gate, goes on to the head and the output projection,
// which is why that projection stays channels x channels.
Layer::Layer (int conditionSize, int channelCount, int kernelSize, int dilation, const Activation* activationFunction, bool isGated)
    : activation (activationFunction), gated (isGated), channels (channelCount)
{
    const int rows = gated ? 2 * channels : channels;
    conv.setSize (channels, rows, kernelSize, true, dilation);
    conditionProjection.setSize (conditionSize, rows, false);
    outputProjection.setSize (channels, channels, true);
    packFused();
}

// Runs once in the constructor with the initial weights, so the layout can be chosen before real
// weights arrive, and again after each setWeights, since fused is packed separately from the three
// convolutions. Exactly three taps are read below, so supports() has to turn away shorter kernels.
// A refused shape takes the step-by-step path in process.
void Layer::packFused()
{
    if (! FusedLayer::supports (channels, conv.getKernelSize(), (int) conditionProjection.getWeight().cols(), gated))
        return;
    const auto& taps = conv.getWeights();
    const float* tapData[3] = { taps[0].data(), taps[1].data(), taps[2].data() };
    fused.pack (channels, tapData, conv.getBias().data(), conditionProjection.getWeight().data(), outputProjection.getWeight().data(),
                outputProjection.getBias().data());
}

void Layer::setMaxBlockSize (int frames)
{
    conditionProjection.setMaxBlockSize (frames);
    outputProjection.setMaxBlockSize (frames);
    preActivation.resize (gated ? 2 * channels : channels, frames);
    cmn::touchPagesOf (preActivation);
}

// The reader is a plain sequence, so this order is part of the weight format. With 12 channels,
// kernel 3 and one condition input, an ungated layer takes 444 values for conv, 12 for the
// condition and 156 for the output projection, 612 in all.
void Layer::setWeights (WeightReader& reader)
{
    conv.setWeights (reader);
    conditionProjection.setWeights (reader);
    outputProjection.setWeights (reader);
    packFused();
}

// Reads the input at column p and, through the dilated taps, columns before it, so the history
// must already hold this layer's past. The result is added to headInput, while residualOut is
// overwritten with the projected result plus the input.
void Layer::process (const Eigen::Ref<const Eigen::MatrixXf>& layerInput, Eigen::Index p, const Eigen::MatrixXf& condition,
                     Eigen::MatrixXf& headInput, Eigen::Ref<Eigen::MatrixXf> residualOut, Eigen::Index residualStart, int n) noexcept
{
    // The fused block carries a bare head pointer without a stride, so the head matrix must have
    // exactly as many rows as the layer has channels.
    if (fusedEnabled && fused.isPacked() && headInput.rows() == channels)
    {
        const FusedLayer::Block block { layerInput.data(), (int64_t) p, conv.getDilation(), condition.data(), preActivation.data(),
                                        headInput.data(), residualOut.data() + residualStart * residualOut.rows(), n };
        fused.process (block, *activation);
        return;
    }

    conv.processInto (layerInput.data(), layerInput.rows(), p, n, preActivation.data(), preActivation.rows());

    auto pre = preActivation.leftCols (n);
    // The condition projection has no bias, so adding its product straight into the
    // pre-activation is the same arithmetic as projecting first and adding.
    conditionProjection.processInto (condition.data(), condition.rows(), n, pre.data(), preActivation.rows(), PointwiseConv::Accumulate::yes);

    if (! gated)
    {
        activation->apply (pre.data(), (int64_t) pre.size());
    }
    else
    {
        const auto& sigmoid = gateActivation();
        for (int t = 0; t < n; ++t)
        {
            // Rows 0 to channels - 1 get the layer's activation and the rows below get the
            // sigmoid; their product replaces the upper half. The lower half is scratch from here
            // on.
            float* column = preActivation.col (t).data();
            activation->apply (column, channels);
            sigmoid.apply (column + channels, channels);
            for (int c = 0; c < channels; ++c)
                column[c] *= column[c + channels];
        }
    }

    // The flat addition works only if both matrices have channels rows. A gated preActivation has
    // twice as many, so its columns are not contiguous with respect to the signal half and need
    // the block expression.
    if (! gated && headInput.rows() == channels)
        addInPlace (headInput.data(), preActivation.data(), (int64_t) channels * n);
    else
        headInput.topRows (channels).leftCols (n) += preActivation.topRows (channels).leftCols (n);

    auto residual = residualOut.middleCols (residualStart, n);
    outputProjection.processInto (preActivation.data(), preActivation.rows(), n, residual.data(), residualOut.rows(),
                                  PointwiseConv::Accumulate::no);
    // Must follow the projection, which overwrites residual rather than adding to it. The flat run
    // is valid because the input and the residual both have channels rows.
    addInPlace (residual.data(), layerInput.data() + p * layerInput.rows(), (int64_t) channels * n);
}

bool Layer::activatesWithFastTanh() const noexcept
{
    // Compares the pointer, not the behaviour: another activation object computing the same curve
    // would not qualify for the array kernel.
    return ! gated && activation == exactActivationForCode (3);
}

// Has no step-by-step fallback, so the layer must be packed and fused. WaveNet::chooseLayout
// ensures this by asking canRunPlanar of every array first.
void Layer::processPlanar (const float* history, int64_t historyStride, int64_t p, const float* condition, float* headInput,
                           int64_t headStride, float* residualOut, int64_t residualStride, int n) noexcept
{
    const FusedLayer::PlanarBlock block { history,   historyStride, p,           conv.getDilation(), condition, preActivation.data(),
                                          headInput, headStride,    residualOut, residualStride,     n };
    fused.processPlanar (block, *activation);
}

LayerArray::LayerArray (const LayerArrayParams& params)
{
    // Each layer looks back dilation x (kernelSize - 1) frames. Dilations 1 to 64 with kernel 3
    // give 1 + 2 x 127 = 255, the current frame included.
    receptiveField = 1;
    for (const int dilation : params.dilations)
        receptiveField += (int64_t) dilation * (params.kernelSize - 1);

    // The columns before this position stand for the past and start as zeros. For a receptive
    // field of 255, the first block is written at column 254.
    writePosition = receptiveField - 1;
    channels = params.channels;
    inputProjection.setSize (params.inputSize, params.channels, false);

    layers.reserve (params.dilations.size());
    for (size_t l = 0; l < params.dilations.size(); ++l)
        layers.emplace_back (params.conditionSize, params.channels, params.kernelSize, params.dilations[l], params.activation, params.gated);
    resizeHistories ((Eigen::Index) (receptiveField - 1 + roomFrames));
    headProjection.setSize (params.channels, params.headSize, params.headBias);
    // Sized here so that processPlanar can fill it on each block without allocating.
    planarLayers.resize (layers.size());
    chooseArrayKernel();
}

void LayerArray::setArrayKernel (bool enabled) noexcept
{
    arrayKernelEnabled = enabled;
    chooseArrayKernel();
}

// Picks one kernel that runs all layers of the array together. It needs planar weights and the
// same activation in every layer, and one common channel count. If arrayRun stays null,
// processPlanar calls the layers one after the other, so null is a normal state.
void LayerArray::chooseArrayKernel() noexcept
{
    arrayRun = nullptr;
    if (layers.empty() || ! arrayKernelEnabled)
        return;
    for (const auto& layer : layers)
        if (layer.getPlanarWeights() == nullptr || ! layer.activatesWithFastTanh() || layer.getChannels() != layers.front().getChannels())
            return;
    arrayRun = kernels::active().planarArrayFor (layers.front().getChannels());
}

void LayerArray::setMaxBlockSize (int frames)
{
    inputProjection.setMaxBlockSize (frames);
    headProjection.setMaxBlockSize (frames);
    for (auto& layer : layers)
        layer.setMaxBlockSize (frames);

    // Room for a whole block after the receptive field's past, so that a block never has to be
    // split at a rewind (the calls keep their lengths, and with them their bits).
    const auto columns = (Eigen::Index) (receptiveField - 1 + std::max (roomFrames, frames));
    if (columns != getHistoryColumns())
        resizeHistories (columns);
    // The histories are written a block further on every call, over all their columns: the
    // whole of them must be mapped before the audio thread reaches the far end.
    for (auto& history : histories)
        cmn::touchPagesOf (history);
}

// Builds the new storage beside the old one, so the past can be copied across before the old block
// is freed. Allocates, and so does not belong on the audio thread.
void LayerArray::resizeHistories (Eigen::Index columns)
{
    const size_t historyFloats = (size_t) channels * (size_t) columns;
    std::unique_ptr<float[], FreeStorage> storage (allocateZeroedStorage (historyFloats * layers.size()));
    // Must use the old writePosition and the old maps, so it comes before both are replaced.
    // Before anything has run, the zeros of the new storage are already the right past.
    if (hasRun)
        for (size_t l = 0; l < histories.size(); ++l)
            carryPast (l, storage.get() + l * historyFloats, columns);

    histories.clear();
    histories.reserve (layers.size());
    for (size_t l = 0; l < layers.size(); ++l)
    {
        float* data = storage.get() + l * historyFloats;
        if (planar)
            histories.emplace_back (data, columns, (Eigen::Index) channels);
        else
            histories.emplace_back (data, (Eigen::Index) channels, columns);
    }
    // Moving the pointer does not move the memory, so the maps built above stay valid. The old
    // storage is freed here, when no map refers to it any longer.
    historyStorage = std::move (storage);
    writePosition = receptiveField - 1;
}

// Copies the last span frames before writePosition to just before column receptiveField - 1, where
// writing resumes. With a receptive field of 255, a span of 8 and writePosition 1000, frames 992
// to 999 go to 246 to 253. The caller resets writePosition afterwards, once all layers have been
// carried.
void LayerArray::carryPast (size_t l, float* target, Eigen::Index targetColumns) noexcept
{
    const auto& history = histories[l];
    const int64_t span = layers[l].getSpan();
    const int64_t to = receptiveField - 1 - span, from = writePosition - span;
    if (span <= 0 || (to == from && target == history.data()))
        return;
    if (planar)
    {
        // Channel by channel: the span's frames are one run in every channel's row.
        const int64_t sourceStride = history.rows();
        for (Eigen::Index c = 0; c < history.cols(); ++c)
            std::memmove (target + c * (int64_t) targetColumns + to, history.data() + c * sourceStride + from,
                          sizeof (float) * (size_t) span);
        return;
    }
    // Column-major: the span's columns are one contiguous run. In place the ranges may overlap
    // with the destination first, which memmove copies like an ascending loop.
    const int64_t rows = history.rows();
    std::memmove (target + to * rows, history.data() + from * rows, sizeof (float) * (size_t) (span * rows));
}

// Saves the frames each layer can still look back on, ordered by layer, channel and then time,
// oldest first. That order does not depend on the storage layout, so a state kept in one layout
// can be restored in the other. Allocates.
void LayerArray::keepRestState()
{
    size_t floats = 0;
    for (const auto& layer : layers)
        floats += (size_t) channels * (size_t) std::max (layer.getSpan(), 0);
    restState.assign (floats, 0.0f);

    size_t at = 0;
    for (size_t l = 0; l < histories.size(); ++l)
    {
        const auto& history = histories[l];
        const int64_t span = std::max (layers[l].getSpan(), 0);
        for (int c = 0; c < channels; ++c)
            for (int64_t j = 0; j < span; ++j)
            {
                const Eigen::Index frame = (Eigen::Index) (writePosition - span + j);
                restState[at++] = planar ? history (frame, c) : history (c, frame);
            }
    }
}

// Walks layers, channels and frames in the same order as keepRestState; the two must change
// together. Without a kept state it leaves the histories and the position alone.
void LayerArray::restoreRestState() noexcept
{
    if (restState.empty())
        return;

    // From the start of the histories, as after a rewind: a block of the prepared length fits.
    writePosition = receptiveField - 1;
    size_t at = 0;
    for (size_t l = 0; l < histories.size(); ++l)
    {
        auto& history = histories[l];
        const int64_t span = std::max (layers[l].getSpan(), 0);
        for (int c = 0; c < channels; ++c)
            for (int64_t j = 0; j < span; ++j)
            {
                const Eigen::Index frame = (Eigen::Index) (writePosition - span + j);
                (planar ? history (frame, c) : history (c, frame)) = restState[at++];
            }
    }
    // The histories now hold a past worth keeping, so a later resize or layout change must carry
    // it over.
    hasRun = true;
}

void LayerArray::setFused (bool enabled) noexcept
{
    for (auto& layer : layers)
        layer.setFused (enabled);
}

// The head input must match the channel count in every layer. In a network with 12 and 6 channels
// and a first head size of 6, the arrays see 12 and 6 head rows, and both pass.
bool LayerArray::canRunPlanar (int headInputRows) const noexcept
{
    for (const auto& layer : layers)
        if (! layer.runsFused() || layer.getChannels() != headInputRows)
            return false;
    return ! layers.empty();
}

// Transposes the contents through a temporary matrix, which allocates, then swaps the dimensions
// of each map. Placement new is how an Eigen Map is pointed elsewhere; plain assignment would copy
// coefficients instead.
void LayerArray::setPlanar (bool enabled)
{
    if (enabled == planar)
        return;
    for (auto& history : histories)
    {
        const Eigen::Index rows = history.rows(), cols = history.cols();
        if (hasRun)
        {
            const Eigen::MatrixXf swapped = history.transpose();
            std::memcpy (history.data(), swapped.data(), sizeof (float) * (size_t) swapped.size());
        }
        // The same storage read the other way round.
        new (&history) Eigen::Map<Eigen::MatrixXf> (history.data(), cols, rows);
    }
    planar = enabled;
}

void LayerArray::setWeights (WeightReader& reader)
{
    inputProjection.setWeights (reader);
    for (auto& layer : layers)
        layer.setWeights (reader);
    headProjection.setWeights (reader);
    // The choice depends on the layers' packed weights, so it is made again once they have all
    // been replaced.
    chooseArrayKernel();
}

// All layers share one writePosition, so they go back together. With 766 columns, a receptive
// field of 255 and n = 64, position 702 still fits exactly, while 703 makes the last 254 frames'
// worth of past move to the front. After that, n may be at most 766 - 254 = 512.
void LayerArray::rewindIfNeeded (int n) noexcept
{
    const auto columns = getHistoryColumns();
    if (writePosition + n <= (int64_t) columns)
        return;

    for (size_t l = 0; l < histories.size(); ++l)
        carryPast (l, histories[l].data(), columns);
    writePosition = receptiveField - 1;
}

void LayerArray::process (const Eigen::MatrixXf& x, const Eigen::MatrixXf& condition, Eigen::MatrixXf& headInput,
                          Eigen::MatrixXf& arrayOutput, Eigen::MatrixXf& headOutput, int n) noexcept
{
    const Eigen::Index p = (Eigen::Index) writePosition;
    auto& first = histories.front();
    inputProjection.processInto (x.data(), x.rows(), n, first.data() + p * first.rows(), first.rows(), PointwiseConv::Accumulate::no);

    // The order matters: layer l writes columns p to p + n - 1 of the next history, which layer l
    // + 1 then reads as its current input. The last layer has no successor and writes to
    // arrayOutput from column 0.
    for (size_t l = 0; l < layers.size(); ++l)
    {
        const bool isLast = l + 1 == layers.size();
        if (isLast)
            layers[l].process (histories[l], p, condition, headInput, arrayOutput, 0, n);
        else
            layers[l].process (histories[l], p, condition, headInput, histories[l + 1], p, n);
    }

    headProjection.processInto (headInput.data(), headInput.rows(), n, headOutput.data(), headOutput.rows(), PointwiseConv::Accumulate::no);
}

void LayerArray::processPlanar (const float* x, const float* condition, float* headInput, float* arrayOutput, float* headOutput,
                                int64_t blockStride, int n) noexcept
{
    const int64_t p = writePosition;
    auto& first = histories.front();
    // In this layout frames run along each channel's row, so frame p is simply an offset of p, and
    // the row stride is the history's length in frames.
    inputProjection.processPlanar (x, blockStride, n, first.data() + p, first.rows(), PointwiseConv::Accumulate::no);

    if (arrayRun != nullptr)
    {
        // The arguments are refreshed every block: a few pointers, and always those of the
        // present weights and histories.
        for (size_t l = 0; l < layers.size(); ++l)
        {
            const bool isLast = l + 1 == layers.size();
            // The last layer gets a null residual target, because the kernel receives arrayOutput
            // as an argument of its own.
            planarLayers[l] = { layers[l].getPlanarWeights(),
                                histories[l].data(),
                                (int64_t) histories[l].rows(),
                                layers[l].getDilation(),
                                isLast ? nullptr : histories[l + 1].data() + p,
                                isLast ? 0 : (int64_t) histories[l + 1].rows() };
        }
        arrayRun ({ planarLayers.data(), (int) planarLayers.size(), p, n, condition, headInput, blockStride, arrayOutput, blockStride });
    }
    else
    {
        for (size_t l = 0; l < layers.size(); ++l)
        {
            const auto& history = histories[l];
            const bool isLast = l + 1 == layers.size();
            float* residual = isLast ? arrayOutput : histories[l + 1].data() + p;
            const int64_t residualStride = isLast ? blockStride : histories[l + 1].rows();
            layers[l].processPlanar (history.data(), history.rows(), p, condition, headInput, blockStride, residual, residualStride, n);
        }
    }

    // Runs after the layers, since headInput is complete only when each of them has added its
    // share.
    headProjection.processPlanar (headInput, blockStride, n, headOutput, blockStride, PointwiseConv::Accumulate::no);

    // The next block writes every history row a block further on, into lines last used a whole
    // history ago (often out of the nearest caches), in more rows than the processor's own
    // prefetchers follow: ask for them now, for writing.
    const int64_t ahead = std::min<int64_t> (n, 128);
    for (auto& history : histories)
    {
        const int64_t stride = history.rows();
        // Stops at the end of the row, so no address of the neighbouring channel is requested.
        // With p = 1000 and n = 64 this covers frames 1064 to 1127, one request per 16 floats, or
        // 64 bytes.
        const int64_t end = std::min<int64_t> (p + n + ahead, stride);
        for (Eigen::Index c = 0; c < history.cols(); ++c)
        {
            const float* row = history.data() + c * stride;
            for (int64_t t = p + n; t < end; t += 16)
                __builtin_prefetch (row + t, 1, 3);
        }
    }
}

WaveNet::WaveNet (const std::vector<LayerArrayParams>& arrayParams, float headScaleToUse)
    : headScale (headScaleToUse)
{
    // The current frame counts once for the whole network, so each array adds its receptive field
    // less one. Fields of 255 and 3839 give 1 + 254 + 3838 = 4093 warm-up samples.
    int64_t receptiveSum = 1;
    layerArrays.reserve (arrayParams.size());
    for (const auto& params : arrayParams)
    {
        layerArrays.emplace_back (params);
        receptiveSum += layerArrays.back().getReceptiveField() - 1;
    }
    warmUpSamples = (int32_t) std::min<int64_t> (receptiveSum, INT32_MAX);

    // Entry i is the height of array i's head input, and entry i + 1 that of its head output,
    // which the next array goes on adding to. Channels 12 with head sizes 6 and 1 give 12, 6, 1.
    headRows.push_back (arrayParams.empty() ? 1 : arrayParams.front().channels);
    for (const auto& params : arrayParams)
        headRows.push_back (params.headSize);
    layerArrayOutputs.resize (arrayParams.size());
    for (size_t i = 0; i < arrayParams.size(); ++i)
        layerArrayOutputs[i].resize (arrayParams[i].channels, 0);
    headMatrices.resize (headRows.size());
    for (size_t i = 0; i < headRows.size(); ++i)
        headMatrices[i].resize (headRows[i], 0);
    // Zero columns mark a network without a block size; process writes silence until
    // setMaxBlockSize has run.
    condition.resize (1, 0);
    chooseLayout();
}

void WaveNet::chooseLayout()
{
    // Channel by channel when every array can: the fused layers then fill the vector lanes
    // with frames. A network with any step-by-step layer keeps the frame-by-frame layout.
    bool all = ! layerArrays.empty();
    for (size_t i = 0; i < layerArrays.size(); ++i)
        all = all && layerArrays[i].canRunPlanar (headRows[i]);
    planar = all;
    // Also called with false, so an array that could run planar returns to the common layout when
    // another one cannot.
    for (auto& array : layerArrays)
        array.setPlanar (planar);
}

void WaveNet::setWeights (WeightReader& reader)
{
    for (auto& array : layerArrays)
        array.setWeights (reader);
    // The head scale is the last value of the weight sequence, after all arrays.
    headScale = reader.next();
}

void WaveNet::setFusedLayers (bool enabled)
{
    for (auto& array : layerArrays)
        array.setFused (enabled);
    // Switching fused layers on or off can change what canRunPlanar answers, and planar processing
    // has no step-by-step path to fall back on.
    chooseLayout();
}

void WaveNet::setArrayKernels (bool enabled) noexcept
{
    for (auto& array : layerArrays)
        array.setArrayKernel (enabled);
}

void WaveNet::setHistoryRoom (int frames) noexcept
{
    for (auto& array : layerArrays)
        array.setHistoryRoom (frames);
}

void WaveNet::setMaxBlockSize (int32_t maxBlockSizeFrames)
{
    NeuralModel::setMaxBlockSize (maxBlockSizeFrames);
    // Matrices wider than the histories' spare room would let a block overrun them.
    const int columns = std::clamp (maxBlockSizeFrames, 1, maxChunkFrames);
    // This width becomes the longest chunk process hands on and also the row stride in the planar
    // layout, so all block matrices must get the same number of columns.
    condition.resize (1, columns);
    for (auto& out : layerArrayOutputs)
        out.resize (out.rows(), columns);
    for (auto& head : headMatrices)
        head.resize (head.rows(), columns);
    for (auto& array : layerArrays)
        array.setMaxBlockSize (columns);
    cmn::touchPagesOf (condition);
    for (auto& out : layerArrayOutputs)
        cmn::touchPagesOf (out);
    for (auto& head : headMatrices)
        cmn::touchPagesOf (head);
}

void WaveNet::keepRestState()
{
    for (auto& array : layerArrays)
        array.keepRestState();
}

void WaveNet::restoreRestState() noexcept
{
    for (auto& array : layerArrays)
        array.restoreRestState();
}

void WaveNet::process (const float* input, float* output, int32_t frames) noexcept
{
    if (frames <= 0)
        return;

    const int capacity = (int) condition.cols();
    if (capacity <= 0 || layerArrays.empty())
    {
        std::fill (output, output + frames, 0.0f);
        return;
    }

    // Longer requests are split: with a capacity of 512, 1200 frames run as 512, 512 and 176. The
    // histories carry the past from one chunk to the next.
    for (int32_t done = 0; done < frames;)
    {
        const int n = std::min (capacity, frames - done);
        processChunk (input + done, output + done, n);
        done += n;
    }
}

// Rewinding comes first, so that p + n fits in every history, and advancing comes last, because
// all arrays read and write at the current position.
void WaveNet::processChunk (const float* input, float* output, int n) noexcept
{
    for (auto& array : layerArrays)
        array.rewindIfNeeded (n);

    // The input is copied before any output is written, so input and output may be the same
    // buffer.
    condition.leftCols (n) = Eigen::Map<const Eigen::RowVectorXf> (input, n);

    if (planar)
    {
        // The block matrices hold rows of `stride` frames: row r of matrix M at M.data() + r x stride.
        const int64_t stride = condition.cols();
        // Only the first head matrix is cleared. Each later one is overwritten by the head
        // projection of the array before it, and that result is what the next layers add to. With
        // a stride of 512, row 3 starts at float 1536, and just its first n values are used.
        auto& firstHead = headMatrices.front();
        for (Eigen::Index r = 0; r < firstHead.rows(); ++r)
            std::fill_n (firstHead.data() + r * stride, n, 0.0f);
        for (size_t i = 0; i < layerArrays.size(); ++i)
        {
            const float* x = i == 0 ? condition.data() : layerArrayOutputs[i - 1].data();
            layerArrays[i].processPlanar (x, condition.data(), headMatrices[i].data(), layerArrayOutputs[i].data(),
                                          headMatrices[i + 1].data(), stride, n);
        }
        const float* last = headMatrices.back().data();
        for (int t = 0; t < n; ++t)
            output[t] = headScale * last[t];
    }
    else
    {
        headMatrices.front().leftCols (n).setZero();
        for (size_t i = 0; i < layerArrays.size(); ++i)
        {
            const Eigen::MatrixXf& x = i == 0 ? condition : layerArrayOutputs[i - 1];
            layerArrays[i].process (x, condition, headMatrices[i], layerArrayOutputs[i], headMatrices[i + 1], n);
        }
        const auto& last = headMatrices.back();
        // Only row 0 of the last head matrix reaches the output; the planar branch reads the same
        // row as its first run of frames.
        for (int t = 0; t < n; ++t)
            output[t] = headScale * last (0, t);
    }

    for (auto& array : layerArrays)
        array.advance (n);
}

} // namespace nmdl::wavenet
